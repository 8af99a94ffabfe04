import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import {
  CACHED_DIR, MANIFEST, deferred, emit, failWith, installFakeBridge, nextFrame,
} from './test/fakeBridge.js';
import { appState, playButton, renderStartedApp, scanButton, startDownloadPhase } from './test/renderApp.jsx';

const gameShown = () => screen.queryByText('SPACE DEFENDER') !== null;

// Lets chains of awaited promises finish without relying on timers.
async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  });
}

describe('INSTALL and FULL SCAN', () => {
  it('installs into a fresh directory through fetching, verifying, downloading and ready', async () => {
    const manifest = deferred();
    const run = deferred();
    let installed = false;
    const bridge = installFakeBridge({
      fetch_manifest: () => manifest.promise,
      download_files: () => run.promise,
      check_game_installed: () => installed,
    });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);

    await user.click(scanButton());
    expect(appState(container)).toBe('fetching_manifest');
    expect(gameShown()).toBe(false);
    expect(scanButton()).toBeEnabled();

    await act(async () => manifest.resolve(MANIFEST));
    await waitFor(() => expect(appState(container)).toBe('verifying'));
    expect(bridge.argsOf('download_files')).toEqual([{ installDir: CACHED_DIR, manifest: MANIFEST }]);
    expect(gameShown()).toBe(true);
    expect(screen.getByText('VERIFYING FILES...')).toBeInTheDocument();
    expect(playButton()).toBeDisabled();

    emit(bridge, 'verification-progress', { file_name: 'Tovrek.exe', files_checked: 1, total_files: 2, status: 'missing' });
    await nextFrame();
    expect(screen.getByText('Verifying: Tovrek.exe')).toHaveClass('progress-text');
    // The panel under the game follows at its slower pace.
    expect(await screen.findByText('Tovrek.exe')).toHaveClass('download-label');
    expect(screen.getByText('✗ Missing')).toBeInTheDocument();

    emit(bridge, 'download-started', null);
    expect(appState(container)).toBe('downloading');
    expect(scanButton()).toBeDisabled();
    expect(screen.getByText('DOWNLOADING...')).toBeInTheDocument();
    expect(screen.getByText('Downloading: 0 / 0 files')).toBeInTheDocument();

    emit(bridge, 'download-progress', {
      current_files: ['Tovrek.exe'], total_downloaded_bytes: 1048576, total_bytes_to_download: 2097152,
      files_completed: 0, total_files: 2, aggregate_speed: 1048576,
    });
    await nextFrame();
    expect(screen.getByText('Downloading: 0 / 2 files')).toBeInTheDocument();
    expect(await screen.findByText('Downloading 1 file...')).toBeInTheDocument();

    installed = true;
    await act(async () => run.resolve(null));
    await waitFor(() => expect(appState(container)).toBe('ready'));
    expect(scanButton()).toHaveTextContent('FULL SCAN');
    expect(playButton()).toBeEnabled();
    expect(gameShown()).toBe(false);
    expect(container.querySelector('.download-container')).toBeNull();
    expect(window.alert).not.toHaveBeenCalled();
  });

  it.each([
    {
      phase: 'the manifest',
      overrides: { fetch_manifest: failWith('Failed to fetch manifest: HTTP 500') },
      alertText: 'Failed to fetch manifest:\n\nFailed to fetch manifest: HTTP 500\n\n'
        + 'Please check your internet connection and try again.',
      downloads: 0,
    },
    {
      phase: 'the download',
      overrides: { download_files: failWith('Server error downloading Tovrek.exe: 404 Not Found') },
      alertText: 'Failed to download files:\n\nServer error downloading Tovrek.exe: 404 Not Found\n\n'
        + 'Please try again or contact support.',
      downloads: 1,
    },
    {
      phase: 'a malformed manifest', // not a silent failure
      overrides: { fetch_manifest: () => null },
      alertText: expect.stringMatching(/^Failed to fetch manifest:\n\nTypeError/),
      downloads: 0,
    },
  ])('reports a failure of $phase once and ends in error', async ({ overrides, alertText, downloads }) => {
    const bridge = installFakeBridge(overrides);
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);

    await user.click(scanButton());
    await bridge.settled();

    expect(appState(container)).toBe('error');
    expect(window.alert).toHaveBeenCalledTimes(1);
    expect(window.alert).toHaveBeenCalledWith(alertText);
    expect(bridge.argsOf('download_files')).toHaveLength(downloads);
    expect(gameShown()).toBe(false);
    expect(playButton()).toBeDisabled();
    await waitFor(() => expect(scanButton()).toBeEnabled());
  });

  it('goes from verifying straight to ready when every file is valid, then blocks input for 300 ms', async () => {
    const run = deferred();
    const bridge = installFakeBridge({ check_game_installed: () => true, download_files: () => run.promise });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    expect(scanButton()).toHaveTextContent('FULL SCAN');

    await user.click(scanButton());
    await waitFor(() => expect(appState(container)).toBe('verifying'));

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    run.resolve(null);
    await settle();

    expect(appState(container)).toBe('ready');
    expect(gameShown()).toBe(false);
    expect(scanButton()).toBeDisabled();
    fireEvent.click(scanButton());
    await act(async () => vi.advanceTimersByTime(299));
    expect(scanButton()).toBeDisabled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(scanButton()).toBeEnabled();
    expect(bridge.argsOf('fetch_manifest')).toHaveLength(1);
  });

  it('does not block input when the player already left the game with Escape', async () => {
    const run = deferred();
    const bridge = installFakeBridge({ download_files: () => run.promise });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);

    await user.click(scanButton());
    await waitFor(() => expect(gameShown()).toBe(true));
    await user.keyboard('{Escape}');
    expect(gameShown()).toBe(false);
    expect(appState(container)).toBe('verifying');

    await act(async () => run.resolve(null));
    await waitFor(() => expect(appState(container)).toBe('ready'));
    expect(scanButton()).toBeEnabled();
  });

  it('brings a fresh game back when the download phase begins after Escape', async () => {
    const bridge = installFakeBridge({ download_files: () => new Promise(() => {}) });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);

    await user.click(scanButton());
    await waitFor(() => expect(gameShown()).toBe(true));
    const firstCanvas = container.querySelector('canvas');
    await user.keyboard('{Escape}');
    expect(gameShown()).toBe(false);

    emit(bridge, 'download-started', null);
    expect(gameShown()).toBe(true);
    expect(container.querySelector('canvas')).not.toBe(firstCanvas);
  });

  it('ignores a second press while a run is fetching or verifying', async () => {
    const manifest = deferred();
    const bridge = installFakeBridge({
      fetch_manifest: () => manifest.promise,
      download_files: () => new Promise(() => {}),
    });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);

    await user.click(scanButton());
    await user.click(scanButton());
    await act(async () => manifest.resolve(MANIFEST));
    await waitFor(() => expect(appState(container)).toBe('verifying'));
    await user.keyboard('{Escape}');
    await user.click(scanButton());

    expect(bridge.argsOf('fetch_manifest')).toHaveLength(1);
    expect(bridge.argsOf('download_files')).toHaveLength(1);
  });

  it('allows a new run after a failed one', async () => {
    let attempts = 0;
    const bridge = installFakeBridge({
      download_files: () => (++attempts === 1 ? Promise.reject('disk full') : null),
    });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);

    await user.click(scanButton());
    await waitFor(() => expect(appState(container)).toBe('error'));
    await waitFor(() => expect(scanButton()).toBeEnabled());
    await user.click(scanButton());
    await waitFor(() => expect(appState(container)).toBe('ready'));
    expect(bridge.argsOf('download_files')).toHaveLength(2);
  });
});

describe('CONTINUE INSTALL', () => {
  const MIB = 1024 * 1024;
  const manifest = Array.from({ length: 17 }, (_, i) => ({
    name: `data/${i}.dat`, url: `http://files.test/data/${i}.dat`, md5: 'c'.repeat(32), size: MIB,
  }));
  // The last of 17 files, half of it on disk from the run before.
  const lastFile = {
    current_files: ['data/16.dat'], total_downloaded_bytes: MIB / 2, total_bytes_to_download: MIB,
    files_completed: 0, total_files: 1, aggregate_speed: 0,
  };

  it.each([
    [true, 'CONTINUE INSTALL', 'Downloading: 16 / 17 files', '97.1%'],
    [false, 'INSTALL', 'Downloading: 0 / 1 files', '50.0%'],
  ])('counts the whole installation when it continues one (%s)', async (unfinished, label, text, percent) => {
    const { container } = await startDownloadPhase({
      progress: lastFile,
      handlers: () => ({ get_install_state: () => ({ unfinished }), fetch_manifest: () => manifest }),
    });
    expect(scanButton()).toHaveTextContent(label);
    expect(container.querySelector('.mini-game-progress .progress-text')).toHaveTextContent(text);
    expect(container.querySelector('.mini-game-progress .progress-percent')).toHaveTextContent(percent);
  });
});
