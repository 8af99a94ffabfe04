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
