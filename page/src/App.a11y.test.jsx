import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { DEFAULT_DIR, deferred, emit, failWith, installFakeBridge, nextFrame } from './test/fakeBridge.js';
import { appState, button, renderStartedApp, scanButton, startDownloadPhase } from './test/renderApp.jsx';
import { SPOKEN_STATUS_INTERVAL_MS } from './App.jsx';

const MIB = 1024 * 1024;
const dialog = () => screen.queryByRole('dialog');
const status = () => screen.getByRole('status');
const summary = () => document.querySelector('.finish-summary')?.textContent ?? null;
const gameShown = () => screen.queryByText('SPACE DEFENDER') !== null;
const gameReturn = () => screen.queryByRole('button', { name: 'Back to the mini-game' });

const progress = (overrides) => ({
  current_files: ['data/world.dat'], total_downloaded_bytes: 3 * MIB, total_bytes_to_download: 12 * MIB,
  files_completed: 1, total_files: 2, aggregate_speed: MIB, ...overrides,
});

// A run waiting in its download phase; `leaveGame` presses Escape once the figures are in.
function startDownload({ leaveGame = false } = {}) {
  return startDownloadPhase({ progress: progress(), leaveGame });
}

async function openDialogByKeyboard(user) {
  button('INSTALL LOCATION').focus();
  await user.keyboard('{Enter}');
  await waitFor(() => expect(dialog()).not.toBeNull());
}

describe('controls for screen readers', () => {
  it('names every control of the idle page by its role', async () => {
    const bridge = installFakeBridge({ check_game_installed: () => true });
    await renderStartedApp(bridge);

    for (const name of ['Minimize', 'Close', 'Website', 'Discord', 'Donate', 'PLAY', 'FULL SCAN', 'INSTALL LOCATION',
      'SETTINGS']) {
      expect(screen.getByRole('button', { name })).toBeEnabled();
    }
    expect(screen.getAllByRole('button')).toHaveLength(9);
    const links = screen.getByRole('navigation', { name: 'Community' });
    expect(within(links).getAllByRole('button').map((b) => b.textContent)).toEqual(['🌐 WEBSITE', 'DISCORD', '❤️ DONATE']);
    expect(screen.getByRole('main')).toHaveClass('launcher-container');
  });

  it('keeps the decorative background from screen readers', async () => {
    await renderStartedApp(installFakeBridge());
    expect(screen.queryByRole('img')).toBeNull();
    expect(screen.queryByText(/background/i)).toBeNull();
    expect(document.querySelector('.background-layer')).toHaveAttribute('aria-hidden', 'true');
  });

  it('marks the buttons that cannot be pressed as disabled, not only greyed', async () => {
    const bridge = installFakeBridge({ get_launcher_config: () => ({}), get_default_install_directory: failWith('no home') });
    await renderStartedApp(bridge);
    expect(button('PLAY')).toBeDisabled();
    expect(scanButton()).toBeDisabled();
  });

  it('names the dialog by its title and its controls by their purpose', async () => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    await openDialogByKeyboard(user);

    const box = screen.getByRole('dialog', { name: 'Choose Installation Location' });
    expect(box).toHaveAttribute('aria-modal', 'true');
    expect(within(box).getAllByRole('button').map((b) => b.getAttribute('aria-label') ?? b.textContent))
      .toEqual(['Close', 'Use Default', 'Choose Custom']);
  });

  it('names the run\'s controls and gives its bars their values', async () => {
    await startDownload({ leaveGame: true });
    const bar = screen.getByRole('progressbar', { name: 'Download progress' });
    expect(bar).toHaveAttribute('aria-valuenow', '25');
    expect(bar).toHaveAttribute('aria-valuemin', '0');
    expect(bar).toHaveAttribute('aria-valuemax', '100');
    for (const name of ['Pause', 'Cancel', 'Back to the mini-game']) expect(screen.getByRole('button', { name })).toBeEnabled();
    // One thing on the page reads as starting the game: the client's PLAY.
    expect(screen.getAllByRole('button', { name: /play/i }).map((b) => b.textContent)).toEqual(['PLAY']);
    expect(screen.getByRole('combobox', { name: 'Download speed limit' })).toBeEnabled();
  });
});

describe('keyboard', () => {
  it('reaches the controls in reading order, passing over a disabled PLAY', async () => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    await renderStartedApp(bridge);

    const order = [];
    for (let i = 0; i < 8; i += 1) {
      await user.tab();
      order.push(document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent);
    }
    expect(order).toEqual(['Website', 'Discord', 'Donate', 'Minimize', 'Close', 'INSTALL', 'INSTALL LOCATION',
      'SETTINGS']);
  });

  // Every stop of a round shows a control: none passes through the page itself.
  it.each([
    ['Tab', false, 'SETTINGS', 'Website'],
    ['Shift+Tab', true, 'Website', 'SETTINGS'],
  ])('%s goes round from the last control to the first', async (_, shift, from, to) => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    const focusedName = () => document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent;

    screen.getByRole('button', { name: from }).focus();
    await user.tab({ shift });
    expect(focusedName()).toBe(to);
    // Two rounds of the eight controls, each stop on one of them.
    const stops = [];
    for (let i = 0; i < 16; i += 1) {
      await user.tab({ shift });
      expect(document.activeElement).not.toBe(document.body);
      stops.push(focusedName());
    }
    expect(new Set(stops.slice(0, 8)).size).toBe(8);
    expect(stops.slice(8)).toEqual(stops.slice(0, 8));
    expect(stops[7]).toBe(to);
  });

  it('opens the dialog with focus inside and keeps Tab and Shift+Tab within it', async () => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    await openDialogByKeyboard(user);
    expect(dialog()).toHaveFocus();

    const focusedName = () => document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent;
    const walk = [];
    for (let i = 0; i < 4; i += 1) {
      await user.tab();
      walk.push(focusedName());
    }
    expect(walk).toEqual(['Close', 'Use Default', 'Choose Custom', 'Close']);
    await user.tab({ shift: true });
    expect(focusedName()).toBe('Choose Custom');
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(focusedName()).toBe('Choose Custom');
  });

  it.each([
    ['Escape', (user) => user.keyboard('{Escape}'), []],
    ['the close button', (user) => user.click(within(dialog()).getByRole('button', { name: 'Close' })), []],
    ['Use Default', (user) => user.click(button('Use Default')), [{ installDir: DEFAULT_DIR }]],
  ])('closes by %s and gives focus back to INSTALL LOCATION', async (_, close, saved) => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    await openDialogByKeyboard(user);

    await close(user);
    expect(dialog()).toBeNull();
    expect(button('INSTALL LOCATION')).toHaveFocus();
    await bridge.settled();
    expect(bridge.argsOf('save_install_directory')).toEqual(saved);
  });

  it.each([
    ['Escape', (user) => user.keyboard('{Escape}')],
    ['the mouse', (user) => user.click(button('Leave game'))],
  ])('leaves the game by %s and takes it up again from the panel, while the run goes on', async (_, leave) => {
    const { user, container } = await startDownload();
    expect(gameReturn()).toBeNull();

    await leave(user);
    expect(gameShown()).toBe(false);
    expect(scanButton()).toBeDisabled();
    expect(button('INSTALL LOCATION')).toBeEnabled();
    expect(container.querySelector('.download-container')).toContainElement(gameReturn());
    await user.click(gameReturn());
    expect(gameShown()).toBe(true);
    expect(gameReturn()).toBeNull();
    expect(appState(container)).toBe('downloading');
  });
});

describe('the spoken status line', () => {
  // Fake clocks that still move on by themselves, so the page's own waits work.
  function fakeClock() {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    return userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  }
  const afterInterval = () => act(() => vi.advanceTimersByTime(SPOKEN_STATUS_INTERVAL_MS));

  it('follows a run at most once per interval, ending with the latest state', async () => {
    const user = fakeClock();
    const run = deferred();
    const bridge = installFakeBridge({ download_files: () => run.promise });
    await renderStartedApp(bridge);

    await user.click(scanButton());
    await waitFor(() => expect(bridge.argsOf('download_files')).toHaveLength(1));
    await afterInterval();
    expect(status()).toHaveTextContent('Verifying');

    // Within the interval every change waits; at its end only the latest is said.
    emit(bridge, 'download-started', null);
    for (const bytes of [3, 5.4, 6]) {
      emit(bridge, 'download-progress', progress({ total_files: 3, total_downloaded_bytes: bytes * MIB }));
      await nextFrame();
      expect(status()).toHaveTextContent('Verifying');
    }
    await afterInterval();
    expect(status()).toHaveTextContent('Downloading 3 files, 50 %');

    await act(async () => run.resolve(null));
    await bridge.settled();
    expect(status()).toHaveTextContent('Downloading 3 files, 50 %');
    await afterInterval();
    expect(status()).toHaveTextContent('Complete');
  });

  it.each([
    ['a failed manifest', { fetch_manifest: failWith('HTTP 503') }, 'Failed to fetch manifest: HTTP 503'],
    ['a failed download', { download_files: failWith('disk full') }, 'Failed to download files: disk full'],
    ['a cancelled download', { download_files: failWith('Download cancelled') }, 'Download cancelled'],
  ])('says what went wrong after %s', async (_, overrides, text) => {
    const user = fakeClock();
    const bridge = installFakeBridge(overrides);
    const { container } = await renderStartedApp(bridge);
    await user.click(scanButton());
    await waitFor(() => expect(appState(container)).toBe('error'));
    await afterInterval();
    expect(status()).toHaveTextContent(text);
  });

  it('says a new state at once and stays silent while idle', async () => {
    const manifest = deferred();
    const bridge = installFakeBridge({ fetch_manifest: () => manifest.promise });
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    expect(status()).toHaveTextContent('');
    expect(status()).toHaveAttribute('aria-live', 'polite');

    await user.click(scanButton());
    expect(status()).toHaveTextContent('Fetching the file list…');
  });
});

describe('the summary of a finished run', () => {
  // The run's events come just before its end, within one frame.
  // `repaired`: of the `downloads`, the files the native side had brought in this version before.
  function finishedRun({ installed, unfinished = false, downloads, repaired = 0 }) {
    const bridge = installFakeBridge({
      check_game_installed: () => installed,
      get_install_state: () => ({ unfinished }),
      fetch_manifest: () => Array.from({ length: 17 }, (_, i) => ({
        name: `data/${i}.dat`, url: `http://files.test/data/${i}.dat`, md5: 'c'.repeat(32), size: MIB,
      })),
      download_files: () => {
        if (downloads > 0) {
          bridge.emit('download-started', null);
          bridge.emit('download-progress', progress({
            current_files: [], total_files: downloads, total_bytes_to_download: downloads * MIB, repaired_files: repaired,
          }));
        }
        return null;
      },
    });
    return bridge;
  }

  it.each([
    { run: 'a full scan that found every file valid', installed: true, downloads: 0, line: 'All 17 files verified' },
    { run: 'a full scan that repaired one file', installed: true, downloads: 1, repaired: 1, line: 'Repaired: 1 file' },
    { run: 'an update of one file', installed: true, downloads: 1, line: 'Updated: 1 file' },
    { run: 'an update that also repaired', installed: true, downloads: 3, repaired: 1,
      line: 'Updated: 2 files, 1 file repaired' },
    { run: 'an install', installed: false, downloads: 17, line: 'Installed: 17 files downloaded' },
    { run: 'a continued install', installed: false, unfinished: true, downloads: 1, line: 'Installed: 17 files' },
    { run: 'a continued install whose client had arrived', installed: true, unfinished: true, downloads: 1,
      repaired: 1, line: 'Installed: 17 files' },
  ])('says what $run did until the next press', async ({ line, ...run }) => {
    const bridge = finishedRun(run);
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);

    await user.click(scanButton());
    await waitFor(() => expect(appState(container)).toBe('ready'));
    expect(summary()).toBe(line);
    await bridge.settled();
    await user.click(button('SETTINGS'));
    expect(summary()).toBeNull();
  });

  it('is not shown after a failed run', async () => {
    const bridge = installFakeBridge({ download_files: failWith('disk full') });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    await user.click(scanButton());
    await waitFor(() => expect(appState(container)).toBe('error'));
    expect(summary()).toBeNull();
  });
});
