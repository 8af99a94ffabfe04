import { useEffect, useRef, useState } from 'react';

// Returns `value`, changing at most once every `intervalMs`: a change that comes sooner waits
// for the interval's end, and of several waiting changes only the latest is shown.
export function useRateLimited(value, intervalMs) {
  const [shown, setShown] = useState(value);
  // When the shown value last changed; null before its first change.
  const shownAt = useRef(null);

  useEffect(() => {
    if (Object.is(value, shown)) return undefined;
    const show = () => {
      shownAt.current = Date.now();
      setShown(value);
    };
    const wait = shownAt.current === null ? 0 : shownAt.current + intervalMs - Date.now();
    if (wait <= 0) {
      show();
      return undefined;
    }
    const timer = setTimeout(show, wait);
    return () => clearTimeout(timer);
  }, [value, shown, intervalMs]);

  return shown;
}
