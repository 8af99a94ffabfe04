import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen } from './native.js';

export const NO_UPDATE = Object.freeze({ state: 'none', version: '', page: '' });

// The native side's record in page form; anything but a ready or available update with a
// version is none.
export function updateFromPayload(payload) {
  const { state, version, page } = payload ?? {};
  if ((state !== 'ready' && state !== 'available') || typeof version !== 'string' || version === '') {
    return NO_UPDATE;
  }
  return { state, version, page: state === 'available' && typeof page === 'string' ? page : '' };
}

export function updateNoticeText(update) {
  if (update.state === 'ready') return `Launcher update ${update.version} ready`;
  if (update.state === 'failed') return `Launcher update ${update.version} could not be installed`;
  if (update.state === 'available') return `Launcher update ${update.version} available`;
  return '';
}

// The launcher's own update. The first question starts the native side's check, so it is asked
// only once `startedUp` says the page has shown its first state, and nothing waits for it; later
// changes come with the `launcher-update` event.
// Returns `subscribe`, which start-up calls with the other subscriptions, and `notice`: the update,
// the last failed restart's message, whether a restart is on its way, and the notice's actions.
export function useLauncherUpdate({ startedUp }) {
  const [update, setUpdate] = useState(NO_UPDATE);
  const [restartError, setRestartError] = useState('');
  const [restarting, setRestarting] = useState(false);
  const asked = useRef(false);
  // Events heard so far: an event is newer than the answer to a question asked before it.
  const eventsHeard = useRef(0);

  const subscribe = useCallback(() => {
    listen('launcher-update', (payload) => {
      eventsHeard.current += 1;
      setUpdate(updateFromPayload(payload));
      setRestartError('');
    });
  }, []);

  useEffect(() => {
    if (!startedUp || asked.current) return;
    asked.current = true;
    invoke('get_launcher_update').then(
      (answer) => {
        if (eventsHeard.current === 0) setUpdate(updateFromPayload(answer));
      },
      (error) => console.error('Error asking for a launcher update:', error),
    );
  }, [startedUp]);

  // After a refused restart the native side may have dropped the update (a failed hand-over):
  // the notice then says so instead of still offering a ready one. Unanswered, it stays as it is.
  async function settleAfterRefusal() {
    const eventsBefore = eventsHeard.current;
    let now;
    try {
      now = updateFromPayload(await invoke('get_launcher_update'));
    } catch (error) {
      console.error('Error asking for a launcher update:', error);
      return;
    }
    if (eventsHeard.current !== eventsBefore) return;
    setUpdate((shown) => {
      if (now.state !== 'none') return now;
      return shown.state === 'ready' ? { ...shown, state: 'failed' } : now;
    });
  }

  // On success the launcher ends and the new one starts; the button stays disabled until then.
  async function restart() {
    setRestartError('');
    setRestarting(true);
    try {
      await invoke('restart_to_update');
    } catch (error) {
      console.error('Error restarting into the launcher update:', error);
      await settleAfterRefusal();
      setRestartError(String(error));
      setRestarting(false);
    }
  }

  async function openPage() {
    try {
      await invoke('open_launcher_page');
    } catch (error) {
      console.error('Error opening the launcher page:', error);
    }
  }

  return { subscribe, notice: { update, restartError, restarting, restart, openPage } };
}
