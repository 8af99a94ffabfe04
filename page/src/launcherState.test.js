import { describe, expect, it } from 'vitest';
import { AppState, initialLauncherState, launcherReducer, miniGameProgress } from './launcherState.js';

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
