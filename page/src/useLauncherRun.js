import { useCallback, useRef } from 'react';
import { invoke, listen, showMessage } from './native.js';
import { formatGigabytes } from './format.js';
import { AppState, isUpdateOffered } from './launcherState.js';
import { useFrameBatcher } from './useFrameBatcher.js';

const NO_LOCATION_TEXT = 'Please select an install location first';
export const NO_DIRECTORY_TEXT = 'No install directory set';
// The native side's answer to a run stopped by cancel_download.
export const CANCELLED_TEXT = 'Download cancelled';

function logFailureDetails(error) {
  console.error('Error type:', typeof error);
  console.error('Error details:', error);
  console.error('Error stack:', error instanceof Error ? error.stack : 'No stack trace');
}

// The INSTALL / FULL SCAN / UPDATE run: the manifest (for an update, only its entries that
// changed), then verification and downloads in one native call, with the progress events that
// call sends. `state` and `dispatch` are the launcher's (launcherState.js); `currentInstallDir`
// gives the directory as of the latest change, which may differ from the run's own once it ends;
// `refreshGameInstalled` and `refreshInstallState` re-check a directory and answer what they
// found; `onRunSucceeded(dir, installed, unfinished)` hears of each successful run.
// Returns `subscribe`, which start-up calls once, and `handleFullScanOrInstall`, the first bottom
// button's action.
export function useLauncherRun({
  state, dispatch, currentInstallDir, refreshGameInstalled, refreshInstallState, onRunSucceeded,
}) {
  // A run is under way; a second one must not start.
  const runInProgress = useRef(false);
  // How many files the run's download phase fetches, as the latest event said (the progress
  // record itself follows a frame later, possibly after the run's end).
  const filesToDownload = useRef(0);
  // Of those, the files this version of which the launcher had brought before: repairs.
  const filesRepaired = useRef(0);

  const enterState = useCallback((appState) => dispatch({ type: 'enter', appState }), [dispatch]);
  const enterError = (errorText) => dispatch({ type: 'enter', appState: AppState.ERROR, errorText });
  const pushVerificationProgress = useFrameBatcher((payload) =>
    dispatch({ type: 'verification-progress', payload }));
  const pushDownloadProgress = useFrameBatcher((payload) =>
    dispatch({ type: 'download-progress', payload }));

  const subscribe = useCallback(() => {
    listen('verification-progress', pushVerificationProgress);
    listen('download-started', () => enterState(AppState.DOWNLOADING));
    listen('download-progress', (payload) => {
      filesToDownload.current = payload?.total_files || 0;
      filesRepaired.current = payload?.repaired_files || 0;
      pushDownloadProgress(payload);
    });
  }, [enterState, pushVerificationProgress, pushDownloadProgress]);

  // `wasInstalled`: the client was there before the run, so what it fetches are updates or
  // repairs. `continued`: the run continues an unfinished install, whose figures it shows whole.
  // `update`: the manifest holds only what changed since the installation was last verified.
  async function downloadAllFiles(manifest, installDir, { wasInstalled, continued, update }) {
    if (!installDir) {
      console.error('❌', NO_DIRECTORY_TEXT);
      showMessage(NO_DIRECTORY_TEXT);
      throw new Error(NO_DIRECTORY_TEXT);
    }
    const whole = { files: manifest.length, bytes: manifest.reduce((sum, entry) => sum + entry.size, 0) };
    dispatch({ type: 'run-scope', whole: continued ? whole : null });
    enterState(AppState.VERIFYING);
    console.log('=== VERIFYING FILES ===');
    console.log(`Install directory: ${installDir}`);
    console.log(`Files to verify: ${manifest.length}`);
    try {
      await invoke('download_files', { installDir, manifest });
    } catch (error) {
      // The player's own choice: the run ends as a failed one would, without the failure box.
      // The next run continues the partial files.
      if (String(error) === CANCELLED_TEXT) {
        console.log('Download cancelled');
        enterError(CANCELLED_TEXT);
        await refreshInstallState(currentInstallDir());
        return;
      }
      console.error('❌ CRITICAL ERROR downloading files:');
      logFailureDetails(error);
      showMessage(`Failed to download files:\n\n${String(error)}\n\nPlease try again or contact support.`);
      enterError(`Failed to download files: ${String(error)}`);
      throw error;
    }
    console.log('✓ All files downloaded successfully!');
    // The directory may have been changed during the run; the flags must describe the current one.
    const dir = currentInstallDir();
    const installed = await refreshGameInstalled(dir);
    const unfinished = await refreshInstallState(dir);
    dispatch({
      type: 'run-finished',
      manifestFiles: manifest.length,
      downloadedFiles: filesToDownload.current,
      repairedFiles: filesRepaired.current,
      wasInstalled,
      continued,
      update,
    });
    onRunSucceeded(dir, installed, unfinished);
  }

  // The update's entries come with the native side's answer on what changed.
  async function fetchManifest(installDir, update) {
    if (!update) return invoke('fetch_manifest');
    return (await invoke('check_for_update', { installDir }))?.manifest;
  }

  async function fetchManifestAndInstall(installDir, run) {
    filesToDownload.current = 0;
    filesRepaired.current = 0;
    enterState(AppState.FETCHING_MANIFEST);
    console.log('=== FETCHING MANIFEST ===');
    let manifest;
    try {
      manifest = await fetchManifest(installDir, run.update);
      console.log(`✓ Manifest loaded: ${manifest.length} files`);
      const totalBytes = manifest.reduce((sum, entry) => sum + entry.size, 0);
      console.log(`Total size: ${formatGigabytes(totalBytes)} GB`);
    } catch (error) {
      // Cancelled while the launcher waited for the server: nothing was touched.
      if (String(error) === CANCELLED_TEXT) {
        console.log('Fetching the file list cancelled');
        enterError(CANCELLED_TEXT);
        return;
      }
      console.error('❌ CRITICAL ERROR fetching manifest:');
      logFailureDetails(error);
      showMessage(`Failed to fetch manifest:\n\n${String(error)}\n\nPlease check your internet connection and try again.`);
      enterError(`Failed to fetch manifest: ${String(error)}`);
      throw error;
    }
    await downloadAllFiles(manifest, installDir, run);
  }

  async function handleFullScanOrInstall() {
    if (state.inputBlocked) {
      console.log('Input blocked - please wait');
      return;
    }
    if (runInProgress.current) {
      console.log('A scan or installation is already running - please wait');
      return;
    }
    const { installDir } = state;
    if (!installDir) {
      console.error('❌', NO_LOCATION_TEXT);
      showMessage(NO_LOCATION_TEXT);
      return;
    }
    runInProgress.current = true;
    const update = isUpdateOffered(state);
    if (update) {
      console.log('=== UPDATE STARTED ===');
      console.log('Starting update...');
    } else {
      console.log('=== FULL SCAN/INSTALL STARTED ===');
      console.log(state.isGameInstalled ? 'Starting full scan...' : 'Starting installation...');
    }
    console.log(`Install directory: ${installDir}`);
    try {
      await fetchManifestAndInstall(installDir, {
        wasInstalled: state.isGameInstalled,
        continued: state.installUnfinished,
        update,
      });
    } catch (error) {
      console.error('❌ CRITICAL ERROR in handleFullScanOrInstall:');
      console.error('Error details:', error);
      await refreshInstallState(currentInstallDir());
    } finally {
      runInProgress.current = false;
    }
  }

  return { subscribe, handleFullScanOrInstall };
}
