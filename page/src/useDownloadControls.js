import { useCallback, useRef, useState } from 'react';
import { invoke } from './native.js';
import { isDownloadPaused } from './launcherState.js';

// Pause, resume and cancel of the running download, and the speed limit that applies to every
// run. `state` and `dispatch` are the launcher's (launcherState.js). The native side answers
// "No download is running" when a press crosses the end of the run; nothing is left to do then.
export function useDownloadControls({ state, dispatch }) {
  // A pause or resume is on its way; a second press must not cross it.
  const [toggling, setToggling] = useState(false);
  const togglingRef = useRef(false);
  const speedLimitRef = useRef(state.speedLimit);
  speedLimitRef.current = state.speedLimit;

  const paused = isDownloadPaused(state);

  const togglePause = useCallback(async () => {
    if (togglingRef.current) return;
    togglingRef.current = true;
    setToggling(true);
    const command = paused ? 'resume_download' : 'pause_download';
    try {
      await invoke(command);
      dispatch({ type: 'pause-confirmed', paused: !paused });
    } catch (error) {
      console.error(`Error calling ${command}:`, error);
    } finally {
      togglingRef.current = false;
      setToggling(false);
    }
  }, [paused, dispatch]);

  const cancel = useCallback(async () => {
    dispatch({ type: 'cancel-requested', requested: true });
    try {
      // The run's own call then fails with "Download cancelled" and ends the run.
      await invoke('cancel_download');
    } catch (error) {
      console.error('Error cancelling the download:', error);
      dispatch({ type: 'cancel-requested', requested: false });
    }
  }, [dispatch]);

  // Shown at once; put back when the native side refuses it.
  const changeSpeedLimit = useCallback(async (bytesPerSecond) => {
    const previous = speedLimitRef.current;
    dispatch({ type: 'speed-limit', bytesPerSecond });
    try {
      await invoke('set_download_speed_limit', { bytesPerSecond });
    } catch (error) {
      console.error('Error setting the download speed limit:', error);
      // Unless a later choice has replaced it meanwhile.
      if (speedLimitRef.current === bytesPerSecond) dispatch({ type: 'speed-limit', bytesPerSecond: previous });
    }
  }, [dispatch]);

  return {
    paused,
    pauseBusy: toggling || state.cancelRequested,
    cancelBusy: state.cancelRequested,
    togglePause,
    cancel,
    speedLimit: state.speedLimit,
    changeSpeedLimit,
  };
}
