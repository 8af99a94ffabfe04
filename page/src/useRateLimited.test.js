import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useRateLimited } from './useRateLimited.js';

describe('useRateLimited', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const render = (value) =>
    renderHook((props) => useRateLimited(props.value, 4000), { initialProps: { value } });

  it('shows a first change at once, and the latest of the changes that follow at the interval\'s end', () => {
    const { result, rerender } = render('');
    rerender({ value: 'Verifying' });
    expect(result.current).toBe('Verifying');

    act(() => vi.advanceTimersByTime(1000));
    rerender({ value: 'Downloading 3 files, 10 %' });
    rerender({ value: 'Downloading 3 files, 20 %' });
    expect(result.current).toBe('Verifying');
    act(() => vi.advanceTimersByTime(2999));
    expect(result.current).toBe('Verifying');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe('Downloading 3 files, 20 %');

    // The interval starts again from that change.
    rerender({ value: 'Complete' });
    act(() => vi.advanceTimersByTime(3999));
    expect(result.current).toBe('Downloading 3 files, 20 %');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe('Complete');
  });

  it('shows a change at once when the interval has passed since the last one', () => {
    const { result, rerender } = render('a');
    rerender({ value: 'b' });
    act(() => vi.advanceTimersByTime(4000));
    rerender({ value: 'c' });
    expect(result.current).toBe('c');
  });

  it('drops a waiting change that was taken back', () => {
    const { result, rerender } = render('a');
    rerender({ value: 'b' });
    rerender({ value: 'c' });
    rerender({ value: 'b' });
    act(() => vi.advanceTimersByTime(10000));
    expect(result.current).toBe('b');
    expect(vi.getTimerCount()).toBe(0);
  });
});
