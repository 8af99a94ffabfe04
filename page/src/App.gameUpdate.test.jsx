import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import {
  CACHED_DIR, DEFAULT_DIR, MANIFEST, deferred, emit, failWith, installFakeBridge, loggedLines,
} from './test/fakeBridge.js';
import { appState, button, playButton, renderApp, renderStartedApp, scanButton } from './test/renderApp.jsx';
import { MIB } from './format.js';

const CHANGED = [MANIFEST[1]];
const CHANGED_ANSWER = { files: 1, bytes: MANIFEST[1].size, manifest: CHANGED };
const NOTHING = { files: 0, bytes: 0, manifest: [] };
const LINE = 'Update available: 1 file, 512 MB';

const updateLine = () => document.querySelector('.game-update-line');
const lineText = () => updateLine()?.textContent ?? null;
const status = () => screen.getByRole('status');
const oneTurn = () => act(() => new Promise((resolve) => { setTimeout(resolve, 0); }));

// An installed game in CACHED_DIR; `check` answers check_for_update.
function installedBridge(check, overrides = {}) {
  return installFakeBridge({ check_game_installed: () => true, check_for_update: check, ...overrides });
}

describe('the start-up check for a game update', () => {
  it('asks once the installed state is on screen, and nothing waits for the answer', async () => {
    const config = deferred();
    const firstButtonWhenAsked = [];
    const bridge = installedBridge(() => {
      firstButtonWhenAsked.push(scanButton().textContent);
      return new Promise(() => {});
    }, { get_launcher_config: () => config.promise });
    const { container } = renderApp();
    await oneTurn();
    expect(bridge.argsOf('check_for_update')).toEqual([]);

    await act(async () => config.resolve({ install_directory: CACHED_DIR }));
    await waitFor(() => expect(bridge.argsOf('check_for_update')).toHaveLength(1));
    await oneTurn();
    expect(bridge.argsOf('check_for_update')).toEqual([{ installDir: CACHED_DIR }]);
    expect(firstButtonWhenAsked).toEqual(['FULL SCAN']);
    expect(appState(container)).toBe('idle');
    expect(scanButton()).toBeEnabled();
    expect(playButton()).toBeEnabled();
  });

  it.each([
    ['the game is not installed', { check_game_installed: () => false }, 'INSTALL'],
    ['an install is unfinished', { get_install_state: () => ({ unfinished: true }) }, 'CONTINUE INSTALL'],
  ])('does not ask when %s', async (_, overrides, label) => {
    const bridge = installedBridge(() => CHANGED_ANSWER, overrides);
    await renderStartedApp(bridge);
    expect(bridge.argsOf('check_for_update')).toEqual([]);
    expect(scanButton()).toHaveTextContent(label);
  });

  it.each([
    [{ files: 3, bytes: 412 * MIB }, 'Update available: 3 files, 412 MB'],
    [{ files: 1, bytes: 1536 * MIB }, 'Update available: 1 file, 1.50 GB'],
    [{ files: 2, bytes: 3 * MIB + MIB / 4 }, 'Update available: 2 files, 3.25 MB'],
    [{ files: 1, bytes: 20 }, 'Update available: 1 file, under 0.01 MB'],
    [{ files: 1, bytes: 0 }, 'Update available: 1 file'],
  ])('offers UPDATE for %o with the line "%s", said politely', async (answer, text) => {
    const bridge = installedBridge(() => ({ ...answer, manifest: [] }));
    await renderStartedApp(bridge);
    expect(scanButton()).toHaveTextContent('UPDATE');
    expect(lineText()).toBe(text);
    expect(status()).toHaveTextContent(text);
    expect(status()).toHaveAttribute('aria-live', 'polite');
    expect(playButton()).toBeEnabled();
  });

  it.each([
    ['nothing changed', () => NOTHING],
    ['a failed check', failWith('Failed to fetch manifest: could not connect to the server')],
    ['a native side without the command', failWith('Command check_for_update not found')],
    ['a malformed answer', () => ({ files: '3', bytes: -1 })],
  ])('shows, says and logs nothing after %s', async (_, check) => {
    const bridge = installedBridge(check);
    await renderStartedApp(bridge);
    expect(bridge.argsOf('check_for_update')).toHaveLength(1);
    expect(scanButton()).toHaveTextContent('FULL SCAN');
    expect(updateLine()).toBeNull();
    expect(status()).toHaveTextContent('');
    expect(console.error).not.toHaveBeenCalled();
    expect(loggedLines(console.log).join('\n')).not.toMatch(/update/i);
    expect(window.alert).not.toHaveBeenCalled();
  });
});

describe('the update-available event', () => {
  it.each([
    ['the page\'s directory', CACHED_DIR, LINE],
    ['another directory', DEFAULT_DIR, null],
  ])('about %s is applied only there', async (_, installDir, text) => {
    const bridge = installedBridge(() => NOTHING);
    await renderStartedApp(bridge);

    emit(bridge, 'update-available', { installDir, files: 1, bytes: MANIFEST[1].size });
    expect(lineText()).toBe(text);
    expect(scanButton()).toHaveTextContent(text ? 'UPDATE' : 'FULL SCAN');
  });

  it('withdraws the update when a later check finds nothing pending', async () => {
    const bridge = installedBridge(() => CHANGED_ANSWER);
    await renderStartedApp(bridge);
    expect(lineText()).toBe(LINE);

    emit(bridge, 'update-available', { installDir: CACHED_DIR, files: 0, bytes: 0 });
    expect(updateLine()).toBeNull();
    expect(scanButton()).toHaveTextContent('FULL SCAN');
  });

  it('wins over the answer to a check asked before it', async () => {
    const answer = deferred();
    const bridge = installedBridge(() => answer.promise);
    renderApp();
    await waitFor(() => expect(bridge.argsOf('check_for_update')).toHaveLength(1));

    emit(bridge, 'update-available', { installDir: CACHED_DIR, files: 1, bytes: MANIFEST[1].size });
    await act(async () => answer.resolve(NOTHING));
    await oneTurn();
    expect(lineText()).toBe(LINE);
  });
});

describe('UPDATE', () => {
  it('runs with only the changed entries, then reads FULL SCAN again', async () => {
    let pending = CHANGED_ANSWER;
    const runCheck = deferred();
    const run = deferred();
    let checks = 0;
    const bridge = installedBridge(() => {
      checks += 1;
      return checks === 2 ? runCheck.promise : pending;
    }, { download_files: () => run.promise });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    expect(scanButton()).toHaveTextContent('UPDATE');
    expect(lineText()).toBe(LINE);

    await user.click(scanButton());
    expect(appState(container)).toBe('fetching_manifest');
    expect(document.querySelector('.download-label')).toHaveTextContent('Fetching the file list…');
    expect(bridge.argsOf('check_for_update')).toEqual([{ installDir: CACHED_DIR }, { installDir: CACHED_DIR }]);
    // The line gives way to the run's panels; the button still says which run it is.
    expect(updateLine()).toBeNull();
    expect(scanButton()).toHaveTextContent('UPDATE');

    await act(async () => runCheck.resolve(CHANGED_ANSWER));
    await waitFor(() => expect(appState(container)).toBe('verifying'));
    expect(bridge.argsOf('fetch_manifest')).toEqual([]);
    expect(bridge.argsOf('download_files')).toEqual([{ installDir: CACHED_DIR, manifest: CHANGED }]);
    const lines = loggedLines(console.log);
    expect(lines).toEqual(expect.arrayContaining(['=== UPDATE STARTED ===', 'Starting update...']));
    expect(lines).not.toContain('=== FULL SCAN/INSTALL STARTED ===');
    expect(lines).not.toContain('Starting full scan...');

    emit(bridge, 'download-started', null);
    emit(bridge, 'download-progress', {
      current_files: [], total_downloaded_bytes: MANIFEST[1].size, total_bytes_to_download: MANIFEST[1].size,
      files_completed: 1, total_files: 1, aggregate_speed: 1,
    });
    pending = NOTHING;
    await act(async () => run.resolve(null));
    await waitFor(() => expect(appState(container)).toBe('ready'));
    await bridge.settled();
    expect(scanButton()).toHaveTextContent('FULL SCAN');
    expect(updateLine()).toBeNull();
    expect(document.querySelector('.finish-summary')).toHaveTextContent('Updated: 1 file');
    // Asked again after the run, so the native side keeps watching this directory.
    expect(bridge.argsOf('check_for_update')).toHaveLength(3);
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('fails as a failed manifest fetch does and stays offered', async () => {
    let checks = 0;
    const bridge = installedBridge(() => {
      checks += 1;
      return checks === 1 ? CHANGED_ANSWER : Promise.reject('Failed to fetch manifest: HTTP 503');
    });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);

    await user.click(scanButton());
    await bridge.settled();
    expect(appState(container)).toBe('error');
    expect(window.alert).toHaveBeenCalledTimes(1);
    expect(window.alert).toHaveBeenCalledWith('Failed to fetch manifest:\n\nFailed to fetch manifest: HTTP 503\n\n'
      + 'Please check your internet connection and try again.');
    expect(bridge.argsOf('download_files')).toEqual([]);
    await waitFor(() => expect(scanButton()).toBeEnabled());
    expect(scanButton()).toHaveTextContent('UPDATE');
    expect(lineText()).toBe(LINE);
  });

  it('says so when nothing was left to update by the time it ran', async () => {
    let checks = 0;
    const bridge = installedBridge(() => {
      checks += 1;
      return checks === 1 ? CHANGED_ANSWER : NOTHING;
    });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);

    await user.click(scanButton());
    await bridge.settled();
    expect(appState(container)).toBe('ready');
    expect(bridge.argsOf('download_files')).toEqual([{ installDir: CACHED_DIR, manifest: [] }]);
    expect(document.querySelector('.finish-summary')).toHaveTextContent('Already up to date');
    expect(scanButton()).toHaveTextContent('FULL SCAN');
  });

  it('drops the answer of a check asked before a run started', async () => {
    const startupAnswer = deferred();
    let checks = 0;
    const bridge = installedBridge(() => {
      checks += 1;
      return checks === 1 ? startupAnswer.promise : NOTHING;
    });
    const user = userEvent.setup();
    const { container } = renderApp();
    await waitFor(() => expect(bridge.argsOf('check_for_update')).toHaveLength(1));

    await user.click(scanButton());
    await waitFor(() => expect(appState(container)).toBe('ready'));
    await act(async () => startupAnswer.resolve(CHANGED_ANSWER));
    await bridge.settled();
    expect(scanButton()).toHaveTextContent('FULL SCAN');
    expect(updateLine()).toBeNull();
  });

  it('is shown with a finish summary above it, and never where no update is known', async () => {
    const bridge = installedBridge(() => NOTHING);
    const user = userEvent.setup();
    await renderStartedApp(bridge);

    await user.click(scanButton());
    await bridge.settled();
    expect(document.querySelector('.finish-summary')).not.toHaveClass('finish-summary-raised');
    emit(bridge, 'update-available', { installDir: CACHED_DIR, files: 1, bytes: MANIFEST[1].size });
    expect(lineText()).toBe(LINE);
    expect(document.querySelector('.finish-summary')).toHaveClass('finish-summary-raised');
  });
});

describe('a change of install directory', () => {
  // The client is in CACHED_DIR and DEFAULT_DIR; only CACHED_DIR has an update.
  function twoInstallations(overrides = {}) {
    return installFakeBridge({
      check_game_installed: ({ installDir }) => installDir !== '/mnt/empty',
      check_for_update: ({ installDir }) => (installDir === CACHED_DIR ? CHANGED_ANSWER : NOTHING),
      ...overrides,
    });
  }

  it.each([
    ['an installation with nothing to update', DEFAULT_DIR, 2],
    ['a directory without the game', '/mnt/empty', 1],
  ])('clears the update and checks again where the game is: %s', async (_, dir, checks) => {
    const bridge = twoInstallations({ get_default_install_directory: () => dir });
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    expect(lineText()).toBe(LINE);

    await user.click(button('INSTALL LOCATION'));
    await user.click(await screen.findByRole('button', { name: 'Use Default' }));
    await bridge.settled();
    expect(bridge.argsOf('check_for_update')).toHaveLength(checks);
    expect(bridge.argsOf('check_for_update').at(-1)).toEqual({ installDir: checks === 2 ? dir : CACHED_DIR });
    expect(updateLine()).toBeNull();
    expect(scanButton()).not.toHaveTextContent('UPDATE');
  });

  it('drops an answer about the directory before', async () => {
    const slow = deferred();
    const bridge = twoInstallations({
      check_for_update: ({ installDir }) => (installDir === CACHED_DIR ? slow.promise : NOTHING),
      get_default_install_directory: () => '/mnt/empty',
    });
    const user = userEvent.setup();
    renderApp();
    await waitFor(() => expect(bridge.argsOf('check_for_update')).toHaveLength(1));

    await user.click(button('INSTALL LOCATION'));
    await user.click(await screen.findByRole('button', { name: 'Use Default' }));
    await act(async () => slow.resolve(CHANGED_ANSWER));
    await bridge.settled();
    expect(updateLine()).toBeNull();
    expect(scanButton()).toHaveTextContent('INSTALL');
  });
});
