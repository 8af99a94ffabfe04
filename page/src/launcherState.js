// The launcher's state machine: AppState plus everything that changes with it.

export const AppState = Object.freeze({
  IDLE: 'idle',
  FETCHING_MANIFEST: 'fetching_manifest',
  VERIFYING: 'verifying',
  DOWNLOADING: 'downloading',
  READY: 'ready',
  ERROR: 'error',
});

// Under the game (85% black over them) the panels' figures are all but hidden; redrawing them on
// every progress event would cost the game frames, so there they follow at this pace instead.
export const COVERED_PANEL_REFRESH_MS = 250;

// A download bar shimmers while bytes keep arriving; this long without any, it rests.
export const DOWNLOAD_REST_MS = 2000;

// A moment without bytes is normal; this long without any, the player is told the run waits.
export const WAITING_AFTER_IDLE_SECONDS = 3;

export const EMPTY_VERIFICATION = Object.freeze({
  file_name: '',
  files_checked: 0,
  total_files: 0,
  status: '',
});

export const EMPTY_DOWNLOAD = Object.freeze({
  currentFiles: [],
  totalDownloadedBytes: 0,
  totalBytesToDownload: 0,
  filesCompleted: 0,
  totalFiles: 0,
  aggregateSpeed: 0,
  currentSpeed: 0,
  idleSeconds: 0,
  paused: false,
  // Files whose old copy is being searched for parts the new one keeps.
  scanningFiles: [],
  // Of the files to download, those the launcher had already brought in this version: repairs.
  repairedFiles: 0,
});

export const FETCHING_TEXT = 'Fetching the file list…';

export const initialLauncherState = Object.freeze({
  appState: AppState.IDLE,
  // What went wrong, while the state is "error": the text the player was shown.
  errorText: '',
  // One line on what a successful run did, until the player's next action.
  finishSummary: '',
  installDir: '',
  isGameInstalled: false,
  verificationProgress: EMPTY_VERIFICATION,
  downloadProgress: EMPTY_DOWNLOAD,
  showMiniGame: false,
  maxProgress: 0,
  inputBlocked: false,
  miniGameKey: 0,
  showInstallDialog: false,
  defaultInstallPath: '',
  // An installation begun in the directory has never completed there; PLAY waits for a run
  // that completes. A failed run after a completed one leaves this false: the game stays playable.
  installUnfinished: false,
  // The whole installation, {files, bytes} of the file list, while a run continues an unfinished
  // install: its figures then count every file of it, not only the ones still missing.
  installWhole: null,
  // Bytes per second, 0 for none.
  speedLimit: 0,
  // Pause (true) or resume (false) confirmed by the native side before any event shows it;
  // null once the events agree.
  pauseRequest: null,
  cancelRequested: false,
  // A game update the native side found for the directory, {files, bytes}, or null.
  gameUpdate: null,
  // The page's own update check whose answer is awaited (0 for none); a run or another
  // directory makes its answer stale.
  updateCheck: 0,
});

export function isRunPhase(appState) {
  return appState === AppState.VERIFYING || appState === AppState.DOWNLOADING;
}

// From the file list's fetch to the run's end: the files may be changing.
export function isRunUnderWay(appState) {
  return appState === AppState.FETCHING_MANIFEST || isRunPhase(appState);
}

export function verificationFromPayload(payload) {
  const p = payload ?? {};
  return {
    file_name: p.file_name ?? '',
    files_checked: p.files_checked || 0,
    total_files: p.total_files || 0,
    status: p.status ?? '',
  };
}

export function downloadFromPayload(payload) {
  const p = payload ?? {};
  return {
    currentFiles: p.current_files || [],
    totalDownloadedBytes: p.total_downloaded_bytes || 0,
    totalBytesToDownload: p.total_bytes_to_download || 0,
    filesCompleted: p.files_completed || 0,
    totalFiles: p.total_files || 0,
    aggregateSpeed: p.aggregate_speed || 0,
    // An older native side sends only the run's average.
    currentSpeed: (p.current_speed ?? p.aggregate_speed) || 0,
    idleSeconds: p.idle_seconds || 0,
    paused: Boolean(p.paused),
    scanningFiles: Array.isArray(p.scanning_files) ? p.scanning_files : [],
    repairedFiles: p.repaired_files || 0,
  };
}

// A continued install's figures as parts of the whole installation: the files and bytes the
// earlier runs already brought count as done.
export function withinWholeInstall(progress, whole) {
  if (!whole) return progress;
  const doneFiles = Math.max(whole.files - progress.totalFiles, 0);
  const doneBytes = Math.max(whole.bytes - progress.totalBytesToDownload, 0);
  return {
    ...progress,
    totalFiles: progress.totalFiles + doneFiles,
    filesCompleted: progress.filesCompleted + doneFiles,
    totalBytesToDownload: progress.totalBytesToDownload + doneBytes,
    totalDownloadedBytes: progress.totalDownloadedBytes + doneBytes,
  };
}

// {files, bytes} from a native answer or event: counts as whole numbers, null when nothing is
// to download or the record is not one.
export function gameUpdateFromPayload(payload) {
  const { files, bytes } = payload ?? {};
  if (!Number.isSafeInteger(files) || !Number.isSafeInteger(bytes) || files <= 0 || bytes < 0) return null;
  return { files, bytes };
}

// The first button offers the update only for a playable installation.
export function isUpdateOffered(state) {
  return state.gameUpdate !== null && state.isGameInstalled && !state.installUnfinished;
}

export function isDownloadPaused(state) {
  return state.pauseRequest ?? state.downloadProgress.paused;
}

// What the download phase is doing right now: 'paused', 'scanning' (old copies are searched and
// no bytes arrive meanwhile), 'waiting' (nothing arrives) or 'moving'.
export function downloadActivity(progress, paused) {
  if (paused) return 'paused';
  const idle = progress.idleSeconds >= WAITING_AFTER_IDLE_SECONDS;
  const { scanningFiles, currentFiles } = progress;
  if (scanningFiles.length > 0 && (idle || currentFiles.every((name) => scanningFiles.includes(name)))) {
    return 'scanning';
  }
  return idle ? 'waiting' : 'moving';
}

export function scanningText(scanningFiles) {
  const more = scanningFiles.length > 1 ? ` +${scanningFiles.length - 1} more` : '';
  return `Scanning ${scanningFiles[0]}${more} for unchanged parts…`;
}

export const WAITING_TEXT = 'waiting for the server…';

export function percentOf(part, whole) {
  return whole > 0 ? (part / whole) * 100 : 0;
}

// Raw percentage of the current phase, before the never-backwards rule.
export function rawProgressPercent(state) {
  if (state.appState === AppState.VERIFYING) {
    const v = state.verificationProgress;
    return percentOf(v.files_checked, v.total_files);
  }
  if (state.appState === AppState.DOWNLOADING) {
    const d = state.downloadProgress;
    return percentOf(d.totalDownloadedBytes, d.totalBytesToDownload);
  }
  return 0;
}

// Text and percentage of the strip under the mini-game.
export function miniGameProgress(state) {
  const percent = Math.max(rawProgressPercent(state), state.maxProgress);
  if (state.appState === AppState.VERIFYING) {
    return { text: `Verifying: ${state.verificationProgress.file_name || '...'}`, percent };
  }
  if (state.appState === AppState.DOWNLOADING) {
    const d = state.downloadProgress;
    const files = `${d.filesCompleted} / ${d.totalFiles} files`;
    const activity = downloadActivity(d, isDownloadPaused(state));
    if (activity === 'paused') return { text: `Paused: ${files}`, percent };
    if (activity === 'scanning') return { text: scanningText(d.scanningFiles), percent };
    if (activity === 'waiting') return { text: `Downloading: ${files} (${WAITING_TEXT})`, percent };
    return { text: `Downloading: ${files}`, percent };
  }
  return { text: '', percent: 0 };
}

const filesText = (count) => `${count} file${count === 1 ? '' : 's'}`;

// The state in words, for players who hear the page rather than see it.
export function spokenStatus(state) {
  switch (state.appState) {
    case AppState.FETCHING_MANIFEST:
      return FETCHING_TEXT;
    case AppState.VERIFYING:
      return 'Verifying';
    case AppState.DOWNLOADING: {
      const files = state.downloadProgress.totalFiles;
      if (files === 0) return 'Downloading';
      if (downloadActivity(state.downloadProgress, isDownloadPaused(state)) === 'scanning') {
        return 'Scanning old files for unchanged parts';
      }
      const percent = Math.floor(miniGameProgress(state).percent);
      return `Downloading ${filesText(files)}, ${percent} %`;
    }
    case AppState.READY:
      return 'Complete';
    case AppState.ERROR:
      return state.errorText;
    default:
      return '';
  }
}

// What a successful run did: nothing to fetch (for an update, nothing was left to update); a
// continued install completed as a whole; a new one downloaded; or, in an existing installation,
// files of a new version (updates) and files that had been damaged or removed (repairs).
function finishSummary(state, {
  manifestFiles, downloadedFiles, repairedFiles = 0, wasInstalled, continued, update = false,
}) {
  if (update && manifestFiles === 0) return 'Already up to date';
  if (state.appState !== AppState.DOWNLOADING) return `All ${filesText(manifestFiles)} verified`;
  if (continued) return `Installed: ${filesText(manifestFiles)}`;
  if (!wasInstalled) return `Installed: ${filesText(downloadedFiles)} downloaded`;
  const repaired = Math.min(repairedFiles, downloadedFiles);
  const updated = downloadedFiles - repaired;
  if (updated === 0) return `Repaired: ${filesText(repaired)}`;
  if (repaired === 0) return `Updated: ${filesText(updated)}`;
  return `Updated: ${filesText(updated)}, ${filesText(repaired)} repaired`;
}

// Entering a run phase opens a fresh mini-game and starts the phase's figures from zero;
// leaving one closes the game and, when it was still shown, blocks input briefly.
// Done in the same update as the state change so no render mixes two phases.
function enterState(state, next, errorText = '') {
  if (next === state.appState) return next === AppState.ERROR ? { ...state, errorText } : state;
  if (isRunPhase(next)) {
    return {
      ...state,
      appState: next,
      errorText: '',
      finishSummary: '',
      showMiniGame: true,
      inputBlocked: false,
      maxProgress: 0,
      miniGameKey: state.miniGameKey + 1,
      pauseRequest: null,
      cancelRequested: false,
      ...(next === AppState.VERIFYING
        ? { verificationProgress: EMPTY_VERIFICATION }
        : { downloadProgress: EMPTY_DOWNLOAD }),
    };
  }
  return {
    ...state,
    appState: next,
    errorText: next === AppState.ERROR ? errorText : '',
    finishSummary: '',
    showMiniGame: false,
    inputBlocked: state.inputBlocked || state.showMiniGame,
  };
}

// Records a progress figure; the strip's highest value only rises within a phase.
function withProgress(state, changes) {
  const next = { ...state, ...changes };
  return { ...next, maxProgress: Math.max(next.maxProgress, rawProgressPercent(next)) };
}

export function launcherReducer(state, action) {
  switch (action.type) {
    case 'enter': {
      const next = enterState(state, action.appState, action.errorText);
      return action.appState === AppState.FETCHING_MANIFEST ? { ...next, updateCheck: 0 } : next;
    }
    case 'run-finished':
      return {
        ...enterState(state, AppState.READY),
        finishSummary: finishSummary(state, action),
        gameUpdate: null,
        updateCheck: 0,
      };
    case 'dismiss-finish-summary':
      return state.finishSummary ? { ...state, finishSummary: '' } : state;
    case 'verification-progress':
      return withProgress(state, { verificationProgress: verificationFromPayload(action.payload) });
    case 'download-progress': {
      const downloadProgress = withinWholeInstall(downloadFromPayload(action.payload), state.installWhole);
      // Events sent before the request took effect must not undo it on screen.
      const agreed = state.pauseRequest === downloadProgress.paused;
      return withProgress(state, { downloadProgress, ...(agreed ? { pauseRequest: null } : {}) });
    }
    case 'pause-confirmed':
      return { ...state, pauseRequest: action.paused };
    case 'cancel-requested':
      return { ...state, cancelRequested: action.requested };
    case 'run-scope':
      return { ...state, installWhole: action.whole };
    case 'speed-limit':
      return { ...state, speedLimit: action.bytesPerSecond };
    case 'install-state':
      return { ...state, installUnfinished: action.unfinished };
    case 'install-dir':
      if (action.installDir === state.installDir) return state;
      return { ...state, installDir: action.installDir, gameUpdate: null, updateCheck: 0 };
    case 'update-check-started':
      return { ...state, updateCheck: action.check };
    // The answer to the page's own check; dropped once stale.
    case 'update-checked':
      if (action.check !== state.updateCheck || action.installDir !== state.installDir) return state;
      return { ...state, updateCheck: 0, gameUpdate: gameUpdateFromPayload(action.payload) };
    // The native side's periodic check, which never runs during a run.
    case 'update-available':
      if (action.payload?.installDir !== state.installDir || isRunUnderWay(state.appState)) return state;
      return { ...state, updateCheck: 0, gameUpdate: gameUpdateFromPayload(action.payload) };
    case 'game-installed':
      return { ...state, isGameInstalled: action.installed };
    case 'mini-game-exit':
      return { ...state, showMiniGame: false };
    case 'mini-game-return':
      return isRunPhase(state.appState) ? { ...state, showMiniGame: true } : state;
    case 'unblock-input':
      return { ...state, inputBlocked: false };
    case 'open-install-dialog':
      return { ...state, showInstallDialog: true, defaultInstallPath: action.defaultPath };
    case 'close-install-dialog':
      return { ...state, showInstallDialog: false };
    default:
      throw new Error(`Unknown launcher action: ${action.type}`);
  }
}
