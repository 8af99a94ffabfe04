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
});

export const initialLauncherState = Object.freeze({
  appState: AppState.IDLE,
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
});

export function isRunPhase(appState) {
  return appState === AppState.VERIFYING || appState === AppState.DOWNLOADING;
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
  };
}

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
    return { text: `Downloading: ${d.filesCompleted} / ${d.totalFiles} files`, percent };
  }
  return { text: '', percent: 0 };
}

// Entering a run phase opens a fresh mini-game and starts the phase's figures from zero;
// leaving one closes the game and, when it was still shown, blocks input briefly.
// Done in the same update as the state change so no render mixes two phases.
function enterState(state, next) {
  if (next === state.appState) return state;
  if (isRunPhase(next)) {
    return {
      ...state,
      appState: next,
      showMiniGame: true,
      inputBlocked: false,
      maxProgress: 0,
      miniGameKey: state.miniGameKey + 1,
      ...(next === AppState.VERIFYING
        ? { verificationProgress: EMPTY_VERIFICATION }
        : { downloadProgress: EMPTY_DOWNLOAD }),
    };
  }
  return {
    ...state,
    appState: next,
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
    case 'enter':
      return enterState(state, action.appState);
    case 'verification-progress':
      return withProgress(state, { verificationProgress: verificationFromPayload(action.payload) });
    case 'download-progress':
      return withProgress(state, { downloadProgress: downloadFromPayload(action.payload) });
    case 'install-dir':
      return { ...state, installDir: action.installDir };
    case 'game-installed':
      return { ...state, isGameInstalled: action.installed };
    case 'mini-game-exit':
      return { ...state, showMiniGame: false };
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
