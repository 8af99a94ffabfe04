import { useEffect, useRef, useState } from 'react';

// Returns `value`; while `slow` is set, returns a copy of it refreshed every `intervalMs`
// instead, so a part of the page that is hardly seen does not redraw on every change.
export function useThrottledWhile(value, slow, intervalMs) {
  const latest = useRef(value);
  latest.current = value;
  const [held, setHeld] = useState(value);
  // Becoming slow starts from the current value, never from one held in an earlier slow spell.
  const [wasSlow, setWasSlow] = useState(slow);
  if (slow !== wasSlow) {
    setWasSlow(slow);
    setHeld(value);
  }

  useEffect(() => {
    if (!slow) return undefined;
    const timer = setInterval(() => setHeld(latest.current), intervalMs);
    return () => clearInterval(timer);
  }, [slow, intervalMs]);

  return slow ? held : value;
}
