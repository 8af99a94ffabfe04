import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import BackgroundLayer from './BackgroundLayer.jsx';
import DownloadControls from './DownloadControls.jsx';
import DownloadPanel from './DownloadPanel.jsx';
import InstallLocationDialog from './InstallLocationDialog.jsx';
import LauncherUpdateNotice from './LauncherUpdateNotice.jsx';
import MiniGame from './MiniGame.jsx';
import ServerWaitNotice from './ServerWaitNotice.jsx';
import StatusPanel from './StatusPanel.jsx';
import TitleBar from './TitleBar.jsx';
import TopNavBar from './TopNavBar.jsx';
import VerificationPanel from './VerificationPanel.jsx';
import { invoke, showMessage } from './native.js';
import {
  AppState,
  DOWNLOAD_REST_MS,
  FETCHING_TEXT,
  initialLauncherState,
  isDownloadPaused,
  isRunPhase,
  isRunUnderWay,
  isUpdateOffered,
  launcherReducer,
  miniGameProgress,
  spokenStatus,
} from './launcherState.js';
import { useDownloadControls } from './useDownloadControls.js';
import { gameUpdateText, useGameUpdate } from './useGameUpdate.js';
import { NO_DIRECTORY_TEXT, useLauncherRun } from './useLauncherRun.js';
import { updateNoticeText, useLauncherUpdate } from './useLauncherUpdate.js';
import { useRateLimited } from './useRateLimited.js';
import { useRecentChange } from './useRecentChange.js';
import { useTabCycle } from './useTabCycle.js';
import { useServerWait } from './useServerWait.js';

const INPUT_BLOCK_MS = 300;
// A screen reader hears the state at most this often, however fast the figures change.
export const SPOKEN_STATUS_INTERVAL_MS = 4000;

function firstButtonText(state) {
  if (state.installUnfinished) return 'CONTINUE INSTALL';
  if (isUpdateOffered(state)) return 'UPDATE';
  return state.isGameInstalled ? 'FULL SCAN' : 'INSTALL';
}

function savedSpeedLimit(config) {
  const limit = config?.download_speed_limit;
  return Number.isSafeInteger(limit) && limit > 0 ? limit : 0;
}

export default function App() {
  const [state, dispatch] = useReducer(launcherReducer, initialLauncherState);
  const initialized = useRef(false);
  const pageRef = useRef(null);
  useTabCycle(pageRef);
  // The start-up sequence has ended and its outcome is on screen.
  const [startedUp, setStartedUp] = useState(false);
  // The directory as of the latest change, for work that finishes after later renders.
  const installDirRef = useRef('');

  const enterState = useCallback((appState) => dispatch({ type: 'enter', appState }), []);
  const setInstallDir = useCallback((installDir) => {
    installDirRef.current = installDir;
    dispatch({ type: 'install-dir', installDir });
  }, []);
  const bytesArriving = useRecentChange(state.downloadProgress.totalDownloadedBytes, DOWNLOAD_REST_MS,
    state.appState === AppState.DOWNLOADING);
  const spokenText = useRateLimited(spokenStatus(state), SPOKEN_STATUS_INTERVAL_MS);

  // Answers whether the game is installed there.
  const refreshGameInstalled = useCallback(async (dir) => {
    try {
      const installed = Boolean(await invoke('check_game_installed', { installDir: dir }));
      dispatch({ type: 'game-installed', installed });
      console.log(`Game ${installed ? 'is' : 'is not'} installed in ${dir}`);
      return installed;
    } catch (error) {
      console.error('Error checking game installation:', error);
      dispatch({ type: 'game-installed', installed: false });
      return false;
    }
  }, []);

  // An answer for a directory that is no longer the current one is dropped. A native side
  // without the command knows no unfinished runs. Answers whether an install is unfinished there.
  const refreshInstallState = useCallback(async (dir) => {
    let unfinished = false;
    try {
      unfinished = Boolean((await invoke('get_install_state', { installDir: dir }))?.unfinished);
    } catch (error) {
      console.error('Error checking install state:', error);
    }
    if (dir === installDirRef.current) dispatch({ type: 'install-state', unfinished });
    return unfinished;
  }, []);

  const { subscribe: subscribeToGameUpdate, checkForUpdate } = useGameUpdate({ dispatch });
  // Only a playable installation has a verified state to compare the server's with; the check
  // also has the native side keep watching that directory.
  const checkForUpdateIfPlayable = useCallback((dir, installed, unfinished) => {
    if (installed && !unfinished && dir === installDirRef.current) checkForUpdate(dir);
  }, [checkForUpdate]);

  const { subscribe: subscribeToRun, handleFullScanOrInstall } = useLauncherRun({
    state,
    dispatch,
    currentInstallDir: () => installDirRef.current,
    refreshGameInstalled,
    refreshInstallState,
    onRunSucceeded: checkForUpdateIfPlayable,
  });
  const downloadControls = useDownloadControls({ state, dispatch });
  const { subscribe: subscribeToUpdate, notice: updateNotice } = useLauncherUpdate({ startedUp });
  const serverWait = useServerWait({ active: isRunUnderWay(state.appState) });
  const subscribeToServerWait = serverWait.subscribe;

  useEffect(() => {
    if (initialized.current) {
      console.log('Already initialized, skipping duplicate initialization');
      return;
    }
    initialized.current = true;

    async function initialize() {
      try {
        console.log('=== Initializing Application ===');
        const config = await invoke('get_launcher_config');
        console.log('Loaded config:', config);
        dispatch({ type: 'speed-limit', bytesPerSecond: savedSpeedLimit(config) });
        const cached = config?.install_directory;
        let dir;
        if (typeof cached === 'string' && cached !== '') {
          dir = cached;
          setInstallDir(dir);
          console.log('Using cached install directory:', dir);
        } else {
          dir = await invoke('get_default_install_directory');
          setInstallDir(dir);
          console.log('Using default install directory:', dir);
        }
        await refreshGameInstalled(dir);
        await refreshInstallState(dir);
        enterState(AppState.IDLE);
      } catch (error) {
        console.error('Error initializing application:', error);
      } finally {
        setStartedUp(true);
      }
    }

    function subscribe() {
      try {
        subscribeToRun();
        subscribeToGameUpdate();
        subscribeToUpdate();
        subscribeToServerWait();
      } catch (error) {
        console.error('Error subscribing to native events:', error);
      }
    }

    initialize();
    subscribe();
  }, [enterState, setInstallDir, refreshGameInstalled, refreshInstallState, subscribeToRun, subscribeToGameUpdate,
    subscribeToUpdate, subscribeToServerWait]);

  // The first check for a game update waits until start-up's outcome is on screen.
  const askedForGameUpdate = useRef(false);
  useEffect(() => {
    if (!startedUp || askedForGameUpdate.current) return;
    askedForGameUpdate.current = true;
    checkForUpdateIfPlayable(state.installDir, state.isGameInstalled, state.installUnfinished);
  }, [startedUp, state.installDir, state.isGameInstalled, state.installUnfinished, checkForUpdateIfPlayable]);

  useEffect(() => {
    if (!state.inputBlocked) return undefined;
    const timer = setTimeout(() => dispatch({ type: 'unblock-input' }), INPUT_BLOCK_MS);
    return () => clearTimeout(timer);
  }, [state.inputBlocked]);

  // Starts the client or its setup tool from the directory; a failure is shown and moves to error.
  async function launchFromDirectory(command, launchedText, failureText) {
    try {
      await invoke(command, { installDir: state.installDir });
      console.log(launchedText);
    } catch (error) {
      console.error(failureText, error);
      showMessage(String(error));
      dispatch({ type: 'enter', appState: AppState.ERROR, errorText: String(error) });
    }
  }

  async function handlePlay() {
    if (!state.installDir) {
      console.error(NO_DIRECTORY_TEXT);
      return;
    }
    if (!state.isGameInstalled) {
      console.error('Game is not installed');
      return;
    }
    await launchFromDirectory('launch_game', 'Launched Tovrek.exe', 'Error launching game:');
  }

  async function handleSettings() {
    if (!state.installDir) {
      console.error(NO_DIRECTORY_TEXT);
      return;
    }
    await launchFromDirectory('launch_settings', 'Launched Tovrek_Setup.exe', 'Error launching settings:');
  }

  async function handleInstallLocation() {
    try {
      const defaultPath = await invoke('get_default_install_directory');
      dispatch({ type: 'open-install-dialog', defaultPath });
    } catch (error) {
      console.error('Error getting default directory:', error);
    }
  }

  // Saves and re-checks a newly chosen directory. The check runs even when saving fails,
  // so the installed flag always describes the directory on screen.
  async function adoptInstallDir(path, failureText) {
    try {
      await invoke('save_install_directory', { installDir: path });
      console.log('Install directory cached');
    } catch (error) {
      console.error(failureText, error);
    }
    const installed = await refreshGameInstalled(path);
    const unfinished = await refreshInstallState(path);
    checkForUpdateIfPlayable(path, installed, unfinished);
  }

  async function handleUseDefault() {
    dispatch({ type: 'close-install-dialog' });
    const path = state.defaultInstallPath;
    setInstallDir(path);
    console.log('Using default install directory:', path);
    await adoptInstallDir(path, 'Error setting default directory:');
  }

  async function handleChooseCustom() {
    dispatch({ type: 'close-install-dialog' });
    let path;
    try {
      path = await invoke('select_install_directory');
    } catch (error) {
      console.error('Error selecting install directory:', error);
      return;
    }
    if (typeof path !== 'string' || path === '') {
      console.log('Directory selection cancelled');
      return;
    }
    setInstallDir(path);
    console.log('Install directory selected:', path);
    await adoptInstallDir(path, 'Error selecting install directory:');
  }

  const handleCloseDialog = useCallback(() => dispatch({ type: 'close-install-dialog' }), []);
  const handleMiniGameExit = useCallback(() => dispatch({ type: 'mini-game-exit' }), []);
  // The one-line summary of a finished run lasts until the player presses any button.
  const dismissFinishSummary = (event) => {
    if (state.finishSummary && event.target.closest('button')) dispatch({ type: 'dismiss-finish-summary' });
  };

  const { appState, installDir, isGameInstalled, installUnfinished } = state;
  const playDisabled = !isGameInstalled || installUnfinished || isRunPhase(appState);
  const scanDisabled = !installDir || appState === AppState.DOWNLOADING || state.inputBlocked;
  const strip = miniGameProgress(state);
  const downloading = appState === AppState.DOWNLOADING;
  const paused = downloading && isDownloadPaused(state);
  const waitNotice = <ServerWaitNotice serverWait={serverWait} />;
  const updateText = isUpdateOffered(state) ? gameUpdateText(state.gameUpdate) : '';
  // Over a run's panels the line would only be in the way; the button still says what runs.
  const updateLine = updateText !== '' && !isRunUnderWay(appState);
  // The game once left can be taken up again while the run goes on. Named for what it does, so
  // it never reads as a second PLAY for the client.
  const gameReturn = isRunPhase(appState) && !state.showMiniGame && (
    <button
      type="button"
      className="game-return-button"
      onClick={() => dispatch({ type: 'mini-game-return' })}
    >
      Back to the mini-game
    </button>
  );

  return (
    <main ref={pageRef} className="launcher-container" data-app-state={appState}>
      <BackgroundLayer />
      <InstallLocationDialog
        isOpen={state.showInstallDialog}
        defaultPath={state.defaultInstallPath}
        onUseDefault={handleUseDefault}
        onChooseCustom={handleChooseCustom}
        onClose={handleCloseDialog}
      />
      <MiniGame
        key={state.miniGameKey}
        isActive={state.showMiniGame}
        progressText={strip.text}
        progressPercent={strip.percent}
        progressMoving={!downloading || (bytesArriving && !paused)}
        progressControls={downloading ? (
          <>
            <DownloadControls controls={downloadControls} />
            {waitNotice}
          </>
        ) : null}
        onExit={handleMiniGameExit}
      />
      <div className="content-layer" onClickCapture={dismissFinishSummary}>
        <div className="drag-region" data-drovanta-drag-region="">
          <div className="drag-handle" />
          {/* The links come first in reading order; the window's controls sit at the right. */}
          <TopNavBar />
          <TitleBar />
        </div>
        <LauncherUpdateNotice notice={updateNotice} runUnderWay={isRunUnderWay(appState)} />
        <button type="button" className="play-button" disabled={playDisabled} onClick={handlePlay}>
          PLAY
        </button>
        {appState === AppState.FETCHING_MANIFEST && (
          <StatusPanel text={FETCHING_TEXT}>
            <ServerWaitNotice
              serverWait={serverWait}
              onCancel={downloadControls.cancel}
              cancelBusy={downloadControls.cancelBusy}
            />
          </StatusPanel>
        )}
        {appState === AppState.VERIFYING && (
          <VerificationPanel progress={state.verificationProgress} covered={state.showMiniGame}>
            {gameReturn}
          </VerificationPanel>
        )}
        {downloading && (
          <DownloadPanel
            progress={state.downloadProgress}
            covered={state.showMiniGame}
            moving={bytesArriving}
            paused={paused}
            controls={downloadControls}
          >
            {gameReturn}
            {waitNotice}
          </DownloadPanel>
        )}
        {state.finishSummary && (
          <p className={updateLine ? 'finish-summary finish-summary-raised' : 'finish-summary'}>
            {state.finishSummary}
          </p>
        )}
        {updateLine && <p className="game-update-line">{updateText}</p>}
        <div className="bottom-buttons">
          <button type="button" className="action-button" disabled={scanDisabled} onClick={handleFullScanOrInstall}>
            {firstButtonText(state)}
          </button>
          <button type="button" className="action-button" onClick={handleInstallLocation}>
            INSTALL LOCATION
          </button>
          <button type="button" className="action-button" onClick={handleSettings}>
            SETTINGS
          </button>
        </div>
        {installDir && (
          <div className="install-path-display">
            <span className="install-path-label">Install Location:</span>
            <span className="install-path-value">{installDir}</span>
          </div>
        )}
      </div>
      {/* One line each, so a change in one is said without repeating the others. */}
      <div className="visually-hidden" role="status" aria-live="polite">
        <div>{spokenText}</div>
        <div>{updateText}</div>
        <div>{updateNoticeText(updateNotice.update)}</div>
        <div>{updateNotice.restartError}</div>
      </div>
    </main>
  );
}
