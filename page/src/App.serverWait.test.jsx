import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, emit, installFakeBridge } from './test/fakeBridge.js';
import { appState, renderStartedApp, scanButton, startDownloadPhase } from './test/renderApp.jsx';

const MIB = 1024 * 1024;
const notice = () => document.querySelector('.server-wait-notice');
const panel = () => document.querySelector('.download-container');
const strip = () => document.querySelector('.mini-game-progress');

const progress = {
  current_files: ['Tovrek.exe'], total_downloaded_bytes: 3 * MIB, total_bytes_to_download: 12 * MIB,
  files_completed: 0, total_files: 2, aggregate_speed: 0, current_speed: 0, idle_seconds: 4, paused: false,
};

function startDownload({ leaveGame }) {
  return startDownloadPhase({
    progress,
    leaveGame,
    handlers: () => ({ retry_now: () => null }),
  });
}

afterEach(() => vi.useRealTimers());

describe('waiting for the server', () => {
  it.each([
    { where: 'on the panel', leaveGame: true, home: panel },
    { where: 'under the game', leaveGame: false, home: strip },
  ])('says why and counts down $where, and Try now asks the launcher to try at once', async ({ leaveGame, home }) => {
    const { bridge } = await startDownload({ leaveGame });
    expect(notice()).toBeNull();

    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    emit(bridge, 'server-wait', { target: 'Tovrek.exe', message: 'Cannot reach the server', seconds: 20 });
    const tryNow = within(home()).getByRole('button', { name: 'Try now' });
    expect(home()).toHaveTextContent('Cannot reach the server; trying again in 20 s');
    await act(async () => vi.advanceTimersByTime(3000));
    expect(home()).toHaveTextContent('Cannot reach the server; trying again in 17 s');

    fireEvent.click(tryNow);
    await waitFor(() => expect(bridge.argsOf('retry_now')).toHaveLength(1));
    expect(tryNow).toBeDisabled();

    emit(bridge, 'server-wait-ended', { target: 'Tovrek.exe' });
    expect(notice()).toBeNull();
  });

  it('shows the wait that ends first while several files wait, until the last one ends', async () => {
    const { bridge } = await startDownload({ leaveGame: true });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    emit(bridge, 'server-wait', { target: 'a.dat', message: 'The server is not available (503 Service Unavailable)', seconds: 30 });
    emit(bridge, 'server-wait', { target: 'b.dat', message: 'The connection to the server was lost', seconds: 4 });
    expect(notice()).toHaveTextContent('The connection to the server was lost; trying again in 4 s');
    await act(async () => vi.advanceTimersByTime(5000));
    expect(notice()).toHaveTextContent('The connection to the server was lost; trying again now');

    emit(bridge, 'server-wait-ended', { target: 'b.dat' });
    expect(notice()).toHaveTextContent('The server is not available (503 Service Unavailable); trying again in 25 s');
    emit(bridge, 'server-wait-ended', { target: 'a.dat' });
    expect(notice()).toBeNull();
  });

  it('tells of the file list\'s waits under "Fetching the file list…", and its Cancel ends the run without an error box', async () => {
    const fetch = deferred();
    const bridge = installFakeBridge({
      fetch_manifest: () => fetch.promise,
      retry_now: () => null,
      cancel_download: () => {
        fetch.reject('Download cancelled');
        return null;
      },
    });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    await user.click(scanButton());
    await waitFor(() => expect(appState(container)).toBe('fetching_manifest'));

    emit(bridge, 'server-wait', { target: 'manifest', message: 'Cannot reach the server', seconds: 8 });
    const status = container.querySelector('.download-container');
    expect(status).toHaveTextContent('Fetching the file list…');
    expect(status).toHaveTextContent('Cannot reach the server; trying again in 8 s');
    await user.click(within(status).getByRole('button', { name: 'Try now' }));
    expect(bridge.argsOf('retry_now')).toHaveLength(1);

    await user.click(within(status).getByRole('button', { name: 'Cancel' }));
    await bridge.settled();
    expect(appState(container)).toBe('error');
    expect(window.alert).not.toHaveBeenCalled();
    expect(notice()).toBeNull();
    expect(bridge.argsOf('download_files')).toHaveLength(0);
    expect(screen.getByRole('button', { name: 'INSTALL' })).toBeEnabled();
  });
});
