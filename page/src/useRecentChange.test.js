import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useRecentChange } from './useRecentChange.js';

describe('useRecentChange', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  const render = (value, watching = true) =>
    renderHook((props) => useRecentChange(props.value, 1000, props.watching), {
      initialProps: { value, watching },
    });

  it('is false until the value changes', () => {
    const { result, rerender } = render(0);
    expect(result.current).toBe(false);
    rerender({ value: 0, watching: true });
    act(() => vi.advanceTimersByTime(5000));
    expect(result.current).toBe(false);
  });

  it('stays true while changes keep coming and turns false a window after the last one', () => {
    const { result, rerender } = render(0);
    rerender({ value: 10, watching: true });
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(900));
    rerender({ value: 20, watching: true });
    act(() => vi.advanceTimersByTime(900));
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(100));
    expect(result.current).toBe(false);
    rerender({ value: 30, watching: true });
    expect(result.current).toBe(true);
  });

  it('counts nothing while not watching, nor the value found when watching starts', () => {
    const { result, rerender } = render(500, false);
    rerender({ value: 600, watching: false });
    expect(result.current).toBe(false);
    rerender({ value: 0, watching: true });
    expect(result.current).toBe(false);
    rerender({ value: 1, watching: true });
    expect(result.current).toBe(true);
    rerender({ value: 2, watching: false });
    expect(result.current).toBe(false);
    rerender({ value: 2, watching: true });
    expect(result.current).toBe(false);
  });
});
