import { describe, expect, it } from 'vitest';
import { AppState, initialLauncherState, launcherReducer, miniGameProgress, spokenStatus } from './launcherState.js';

function downloading(...actions) {
  const started = launcherReducer(initialLauncherState, { type: 'enter', appState: AppState.DOWNLOADING });
  return actions.reduce(launcherReducer, started);
}

const progress = (payload) => ({
  type: 'download-progress',
  payload: { files_completed: 2, total_files: 5, ...payload },
});
const confirmed = (paused) => ({ type: 'pause-confirmed', paused });

describe('the strip under the game while downloading', () => {
  it.each([
    ['bytes moving', [progress({ idle_seconds: 2 })], 'Downloading: 2 / 5 files'],
    ['the server silent', [progress({ idle_seconds: 3 })], 'Downloading: 2 / 5 files (waiting for the server…)'],
    ['a pause the events report', [progress({ paused: true, idle_seconds: 9 })], 'Paused: 2 / 5 files'],
    ['a pause confirmed before any event shows it', [progress({}), confirmed(true)], 'Paused: 2 / 5 files'],
    ['an event sent before the pause took hold', [confirmed(true), progress({ paused: false })],
      'Paused: 2 / 5 files'],
    ['the events once they agree', [confirmed(true), progress({ paused: true }), progress({ paused: false })],
      'Downloading: 2 / 5 files'],
    ['a resume confirmed before the events show it', [progress({ paused: true }), confirmed(false),
      progress({ paused: true })], 'Downloading: 2 / 5 files'],
    ['the only file in transfer scanning its old copy', [progress({ current_files: ['big.tre'],
      scanning_files: ['big.tre'], idle_seconds: 9 })], 'Scanning big.tre for unchanged parts…'],
    ['two scans and nothing arriving', [progress({ current_files: ['a.tre', 'b.tre', 'c.dat'],
      scanning_files: ['a.tre', 'b.tre'], idle_seconds: 4 })], 'Scanning a.tre +1 more for unchanged parts…'],
    ['a scan beside a moving transfer', [progress({ current_files: ['a.tre', 'c.dat'],
      scanning_files: ['a.tre'], idle_seconds: 0 })], 'Downloading: 2 / 5 files'],
    ['a scan while paused', [progress({ current_files: ['a.tre'], scanning_files: ['a.tre'], paused: true })],
      'Paused: 2 / 5 files'],
    ['a damaged list of scans', [progress({ current_files: [], scanning_files: 'a.tre', idle_seconds: 9 })],
      'Downloading: 2 / 5 files (waiting for the server…)'],
  ])('shows %s', (_, actions, text) => {
    expect(miniGameProgress(downloading(...actions)).text).toBe(text);
  });

  it('forgets a pause and a cancel of the run before when the next run begins', () => {
    const ended = launcherReducer(
      downloading(confirmed(true), { type: 'cancel-requested', requested: true }),
      { type: 'enter', appState: AppState.ERROR },
    );
    const next = launcherReducer(ended, { type: 'enter', appState: AppState.DOWNLOADING });
    expect(next).toMatchObject({ pauseRequest: null, cancelRequested: false });
    expect(miniGameProgress(next).text).toBe('Downloading: 0 / 0 files');
  });
});

describe('a continued install', () => {
  // 17 files of 1,000 bytes; 16 came in earlier runs, the last one is half on disk.
  const whole = { type: 'run-scope', whole: { files: 17, bytes: 17000 } };
  const lastFile = progress({ current_files: ['data/16.dat'], files_completed: 0, total_files: 1,
    total_downloaded_bytes: 500, total_bytes_to_download: 1000 });

  it('counts the whole installation, in the strip and the panel\'s figures', () => {
    const state = downloading(whole, lastFile);
    expect(state.downloadProgress).toMatchObject({
      filesCompleted: 16, totalFiles: 17, totalDownloadedBytes: 16500, totalBytesToDownload: 17000,
    });
    expect(miniGameProgress(state)).toEqual({ text: 'Downloading: 16 / 17 files', percent: (16500 / 17000) * 100 });
    expect(spokenStatus(state)).toBe('Downloading 17 files, 97 %');
  });

  it('counts only this run\'s files in a run that continues nothing', () => {
    const state = downloading({ type: 'run-scope', whole: null }, lastFile);
    expect(miniGameProgress(state)).toEqual({ text: 'Downloading: 0 / 1 files', percent: 50 });
  });

  it('never counts below what the run itself reports, whatever the list said', () => {
    const state = downloading({ type: 'run-scope', whole: { files: 0, bytes: 0 } }, lastFile);
    expect(state.downloadProgress).toMatchObject({ filesCompleted: 0, totalFiles: 1, totalDownloadedBytes: 500 });
  });
});

describe('the state in words', () => {
  const enter = (appState, errorText) => ({ type: 'enter', appState, errorText });

  it.each([
    ['idle', [], ''],
    ['fetching the file list', [enter(AppState.FETCHING_MANIFEST)], 'Fetching the file list…'],
    ['verifying', [enter(AppState.VERIFYING)], 'Verifying'],
    ['downloading before the first figures', [enter(AppState.DOWNLOADING)], 'Downloading'],
    ['downloading one file', [enter(AppState.DOWNLOADING),
      progress({ total_files: 1, total_downloaded_bytes: 1, total_bytes_to_download: 3 })], 'Downloading 1 file, 33 %'],
    ['downloading, never backwards', [enter(AppState.DOWNLOADING),
      progress({ total_files: 3, total_downloaded_bytes: 45, total_bytes_to_download: 100 }),
      progress({ total_files: 3, total_downloaded_bytes: 40, total_bytes_to_download: 100 })], 'Downloading 3 files, 45 %'],
    ['complete', [enter(AppState.VERIFYING), enter(AppState.READY)], 'Complete'],
    ['a failure', [enter(AppState.ERROR, 'Failed to download files: disk full')], 'Failed to download files: disk full'],
    ['a second failure', [enter(AppState.ERROR, 'first'), enter(AppState.ERROR, 'Launch failed')], 'Launch failed'],
    ['a new run after a failure', [enter(AppState.ERROR, 'first'), enter(AppState.VERIFYING)], 'Verifying'],
  ])('says %s', (_, actions, text) => {
    expect(spokenStatus(actions.reduce(launcherReducer, initialLauncherState))).toBe(text);
  });
});
