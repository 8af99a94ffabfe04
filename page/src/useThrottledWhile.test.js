import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useThrottledWhile } from './useThrottledWhile.js';

describe('useThrottledWhile', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] }));
  afterEach(() => vi.useRealTimers());

  const render = (value, slow) =>
    renderHook((props) => useThrottledWhile(props.value, props.slow, 250), { initialProps: { value, slow } });

  it('passes every value through while not slow', () => {
    const { result, rerender } = render('a', false);
    rerender({ value: 'b', slow: false });
    expect(result.current).toBe('b');
  });

  it('while slow, holds a value until the next tick and then shows the latest', () => {
    const { result, rerender } = render('a', true);
    rerender({ value: 'b', slow: true });
    rerender({ value: 'c', slow: true });
    expect(result.current).toBe('a');
    act(() => vi.advanceTimersByTime(249));
    expect(result.current).toBe('a');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe('c');
  });

  it('shows the current value at once when it stops or starts being slow', () => {
    const { result, rerender } = render('a', true);
    rerender({ value: 'b', slow: true });
    rerender({ value: 'b', slow: false });
    expect(result.current).toBe('b');
    rerender({ value: 'c', slow: false });
    rerender({ value: 'c', slow: true });
    expect(result.current).toBe('c');
    rerender({ value: 'd', slow: true });
    expect(result.current).toBe('c');
  });
});
