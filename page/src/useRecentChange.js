import { useEffect, useState } from 'react';

// True while `value` has changed within the last `windowMs` of `watching`. The value found when
// watching starts is where it stands, not a change.
export function useRecentChange(value, windowMs, watching = true) {
  const [seen, setSeen] = useState({ value, watching });
  const [changes, setChanges] = useState(0);
  const [recent, setRecent] = useState(false);
  if (!Object.is(value, seen.value) || watching !== seen.watching) {
    setSeen({ value, watching });
    if (watching && seen.watching) {
      setChanges((count) => count + 1);
      setRecent(true);
    } else if (!watching) {
      setRecent(false);
    }
  }

  // Every change starts the window again.
  useEffect(() => {
    if (!recent) return undefined;
    const timer = setTimeout(() => setRecent(false), windowMs);
    return () => clearTimeout(timer);
  }, [recent, changes, windowMs]);

  return watching && recent;
}
