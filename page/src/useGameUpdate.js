import { useCallback, useRef } from 'react';
import { GIB, MIB, formatGigabytes, formatMegabytes } from './format.js';
import { invoke, listen } from './native.js';

function sizeText(bytes) {
  if (bytes >= GIB) return `${formatGigabytes(bytes)} GB`;
  if (bytes >= 10 * MIB) return `${formatMegabytes(bytes, 0)} MB`;
  // A few changed bytes still read as something to fetch, not as 0.00 MB.
  return bytes < MIB / 100 ? 'under 0.01 MB' : `${formatMegabytes(bytes)} MB`;
}

// The line above the bottom buttons, e.g. "Update available: 3 files, 412 MB".
export function gameUpdateText(update) {
  if (!update) return '';
  const files = `${update.files} file${update.files === 1 ? '' : 's'}`;
  return update.bytes > 0 ? `Update available: ${files}, ${sizeText(update.bytes)}` : `Update available: ${files}`;
}

// What changed on the server (or on disk) since the installation was last verified, as the
// native side works it out by stat and a conditional manifest fetch. `dispatch` is the
// launcher's (launcherState.js). Returns `subscribe`, which start-up calls once, and
// `checkForUpdate(dir)`, which asks without waiting for the answer; its answer counts only while
// no run has started and the directory is still the page's.
export function useGameUpdate({ dispatch }) {
  const checks = useRef(0);

  const subscribe = useCallback(() => {
    listen('update-available', (payload) => dispatch({ type: 'update-available', payload }));
  }, [dispatch]);

  const checkForUpdate = useCallback((installDir) => {
    checks.current += 1;
    const check = checks.current;
    dispatch({ type: 'update-check-started', check });
    invoke('check_for_update', { installDir }).then(
      (payload) => dispatch({ type: 'update-checked', check, installDir, payload }),
      // The native side logs a failed check itself; the player may simply be offline.
      () => {},
    );
  }, [dispatch]);

  return { subscribe, checkForUpdate };
}
