import { useCallback, useEffect, useRef } from 'react';

// Progress events can arrive hundreds of times a second. Keep only the latest payload
// and hand it on at most once per animation frame.
export function useFrameBatcher(deliver) {
  const latest = useRef(null);
  const frame = useRef(0);
  const deliverRef = useRef(deliver);
  deliverRef.current = deliver;

  useEffect(() => () => {
    if (frame.current) cancelAnimationFrame(frame.current);
    frame.current = 0;
  }, []);

  return useCallback((payload) => {
    latest.current = payload;
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      deliverRef.current(latest.current);
    });
  }, []);
}
