import { useCallback, useEffect, useState } from 'react';
import { invoke, listen } from './native.js';

const TICK_MS = 1000;

// The waits for the server the native side tells of while it tries again (`server-wait` with
// the file or "manifest", the reason and the seconds before the next try; `server-wait-ended`),
// counted down here. `active`: a run is under way; outside one no wait is shown.
// Returns `subscribe`, which start-up calls once; `wait`, the wait that ends first
// ({ message, secondsLeft }) or null; and `tryNow`, which cuts every wait short.
export function useServerWait({ active }) {
  // target -> { message, endsAt } (endsAt in Date.now() terms)
  const [waits, setWaits] = useState(() => new Map());
  const [now, setNow] = useState(() => Date.now());
  const [trying, setTrying] = useState(false);

  const subscribe = useCallback(() => {
    listen('server-wait', (payload) => {
      const target = String(payload?.target ?? '');
      const seconds = Number(payload?.seconds);
      const message = typeof payload?.message === 'string' ? payload.message : '';
      if (!Number.isFinite(seconds) || message === '') return;
      const start = Date.now();
      setNow(start);
      setWaits((current) => new Map(current).set(target, { message, endsAt: start + seconds * 1000 }));
    });
    listen('server-wait-ended', (payload) => {
      const target = String(payload?.target ?? '');
      setWaits((current) => {
        if (!current.has(target)) return current;
        const next = new Map(current);
        next.delete(target);
        return next;
      });
    });
  }, []);

  // A wait of a run that has ended (cancelled, failed) is over, even if its end was not heard.
  useEffect(() => {
    if (!active) setWaits((current) => (current.size === 0 ? current : new Map()));
  }, [active]);

  // A new set of waits may be cut short again.
  useEffect(() => setTrying(false), [waits]);

  const waiting = waits.size > 0;
  useEffect(() => {
    if (!waiting) return undefined;
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [waiting]);

  const tryNow = useCallback(async () => {
    setTrying(true);
    try {
      await invoke('retry_now');
    } catch (error) {
      // The run ended meanwhile; its end clears the notice.
      console.error('Error asking to try the server now:', error);
    }
  }, []);

  let first = null;
  for (const wait of waits.values()) {
    if (first === null || wait.endsAt < first.endsAt) first = wait;
  }
  const wait = first && {
    message: first.message,
    secondsLeft: Math.max(0, Math.ceil((first.endsAt - now) / 1000)),
  };
  return { subscribe, wait, trying, tryNow };
}
