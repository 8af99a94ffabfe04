import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { deferred, emit, failWith, installFakeBridge, nextFrame } from './test/fakeBridge.js';
import { appState, playButton, renderApp, renderStartedApp, scanButton, startDownloadPhase } from './test/renderApp.jsx';

const MIB = 1024 * 1024;
const gameShown = () => screen.queryByText('SPACE DEFENDER') !== null;
const strip = () => document.querySelector('.mini-game-progress');
const panel = () => document.querySelector('.download-container');
// Null once the player has left the game.
const stripText = () => strip()?.querySelector('.progress-text').textContent ?? null;
const panelTexts = () => [...panel().querySelectorAll('.download-text span')].map((span) => span.textContent);
const control = (name) => screen.getByRole('button', { name });
const limitSelect = () => screen.getByRole('combobox', { name: 'Download speed limit' });

// Waits until every call but the run's own has been answered and the page has acted on it.
async function answered(bridge) {
  const waiting = () => bridge.invoke.mock.calls
    .filter(([command], i) => command !== 'download_files' && bridge.invoke.mock.settledResults[i].type === 'incomplete');
  await waitFor(() => expect(waiting()).toEqual([]));
  await act(() => new Promise((resolve) => { setTimeout(resolve, 0); }));
}

const progress = (overrides) => ({
  current_files: ['Tovrek.exe'], total_downloaded_bytes: 3 * MIB, total_bytes_to_download: 12 * MIB,
  files_completed: 1, total_files: 2, aggregate_speed: 2 * MIB, current_speed: 2 * MIB,
  idle_seconds: 0, paused: false, ...overrides,
});

// A run in its download phase whose download_files waits on `run`; the native side's cancel
// fails that call the way the shell does.
function startDownload({ overrides = {}, leaveGame = false } = {}) {
  return startDownloadPhase({
    progress: progress(),
    leaveGame,
    handlers: (run) => ({
      cancel_download: () => {
        run.reject('Download cancelled');
        return null;
      },
      ...overrides,
    }),
  });
}

describe('download controls', () => {
  it.each([
    { where: 'under the game', leaveGame: false, home: strip, strips: ['Paused: 1 / 2 files', 'Downloading: 1 / 2 files'] },
    { where: 'in the panel', leaveGame: true, home: panel, strips: [null, null] },
  ])('pause, resume and cancel $where, each within reach of one set of controls', async ({ leaveGame, home, strips }) => {
    // The run began in the directory and never completed, as the native side says once it ends.
    let runEnded = false;
    const { bridge, user, container, run } = await startDownload({
      overrides: { get_install_state: () => ({ unfinished: runEnded }) },
      leaveGame,
    });
    run.promise.catch(() => { runEnded = true; });
    expect(gameShown()).toBe(!leaveGame);
    expect(home()).toContainElement(control('Pause'));
    expect(home()).toContainElement(control('Cancel'));
    expect(home()).toContainElement(limitSelect());

    await user.click(control('Pause'));
    expect(bridge.argsOf('pause_download')).toEqual([{}]);
    await waitFor(() => expect(control('Resume')).toBeEnabled());
    // Under the game the panel follows at its slower pace.
    await waitFor(() => expect(panelTexts().slice(0, 2)).toEqual(['Paused', '3.00 MB / 12.00 MB | 0.0 MB/s']));
    expect(stripText()).toBe(strips[0]);
    expect(gameShown()).toBe(!leaveGame);
    expect(appState(container)).toBe('downloading');

    // An event sent before the pause took hold does not undo it; the native side's own word does.
    emit(bridge, 'download-progress', progress({ total_downloaded_bytes: 4 * MIB }));
    await nextFrame();
    await waitFor(() => expect(panelTexts()[1]).toBe('4.00 MB / 12.00 MB | 0.0 MB/s'));
    expect(control('Resume')).toBeInTheDocument();
    emit(bridge, 'download-progress', progress({ total_downloaded_bytes: 4 * MIB, current_speed: 0, paused: true }));
    await nextFrame();

    await user.click(control('Resume'));
    expect(bridge.argsOf('resume_download')).toEqual([{}]);
    await waitFor(() => expect(control('Pause')).toBeEnabled());
    await waitFor(() => expect(panelTexts()[0]).toBe('Downloading 1 file...'));
    expect(stripText()).toBe(strips[1]);

    await user.click(control('Cancel'));
    expect(bridge.argsOf('cancel_download')).toEqual([{}]);
    await bridge.settled();
    expect(appState(container)).toBe('error');
    expect(window.alert).not.toHaveBeenCalled();
    expect(gameShown()).toBe(false);
    expect(panel()).toBeNull();
    await waitFor(() => expect(scanButton()).toBeEnabled());
    // The run began in the directory and never completed.
    expect(scanButton()).toHaveTextContent('CONTINUE INSTALL');
  });

  it('starts a new run after a cancelled one, which continues where the first stopped', async () => {
    let runs = 0;
    const first = deferred();
    const cancelAnswer = deferred();
    const bridge = installFakeBridge({
      download_files: () => (++runs === 1 ? first.promise : null),
      cancel_download: () => cancelAnswer.promise,
    });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    await user.click(scanButton());
    await waitFor(() => expect(bridge.argsOf('download_files')).toHaveLength(1));
    emit(bridge, 'download-started', null);

    await user.click(control('Cancel'));
    expect(control('Cancel')).toBeDisabled();
    expect(control('Pause')).toBeDisabled();
    await act(async () => {
      cancelAnswer.resolve(null);
      first.reject('Download cancelled');
    });
    await waitFor(() => expect(appState(container)).toBe('error'));
    await waitFor(() => expect(scanButton()).toBeEnabled());
    await user.click(scanButton());
    await waitFor(() => expect(appState(container)).toBe('ready'));
    expect(bridge.argsOf('download_files')).toHaveLength(2);
    expect(window.alert).not.toHaveBeenCalled();
  });

  it.each([
    ['Pause', 'pause_download', 'Pause'],
    ['Cancel', 'cancel_download', 'Cancel'],
  ])('keeps the run as it was when %s crosses the end of the run', async (name, command, after) => {
    const { bridge, user, container } = await startDownload({
      overrides: { [command]: failWith('No download is running') },
    });
    await user.click(control(name));
    await answered(bridge);

    expect(control(after)).toBeEnabled();
    expect(appState(container)).toBe('downloading');
    expect(stripText()).toBe('Downloading: 1 / 2 files');
    expect(window.alert).not.toHaveBeenCalled();
  });
});

describe('speed limit', () => {
  const shownLimit = () => limitSelect().textContent;
  const limitNames = () => within(document.getElementById(limitSelect().getAttribute('aria-controls')))
    .getAllByRole('option', { hidden: true }).map((option) => option.textContent);
  const listbox = () => screen.queryByRole('listbox', { name: 'Download speed limit' });
  const activeOption = () => document.getElementById(limitSelect().getAttribute('aria-activedescendant'))?.textContent;

  it.each([
    ['no saved limit', {}, 'No speed limit', 7],
    ['a saved limit of 0', { download_speed_limit: 0 }, 'No speed limit', 7],
    ['a listed limit', { download_speed_limit: 5 * MIB }, 'Max 5 MB/s', 7],
    ['a limit of its own', { download_speed_limit: 3.5 * MIB }, 'Max 3.5 MB/s', 8],
    ['a nonsense limit', { download_speed_limit: 'fast' }, 'No speed limit', 7],
  ])('shows %s from the configuration', async (_, saved, shown, choices) => {
    const { bridge } = await startDownload({
      overrides: { get_launcher_config: () => ({ install_directory: '/games/Tovrek', ...saved }) },
    });
    expect(shownLimit()).toBe(shown);
    expect(limitNames()).toHaveLength(choices);
    expect(bridge.argsOf('set_download_speed_limit')).toHaveLength(0);
  });

  it('lists the limits in order', async () => {
    await startDownload();
    expect(limitNames()).toEqual([
      'No speed limit', 'Max 1 MB/s', 'Max 2 MB/s', 'Max 5 MB/s', 'Max 10 MB/s', 'Max 20 MB/s', 'Max 50 MB/s',
    ]);
  });

  it.each([
    ['is accepted', () => null, 'Max 10 MB/s'],
    ['is refused', failWith('config not writable'), 'Max 2 MB/s'],
  ])('sets a new limit during the run and keeps it when it %s', async (_, handler, kept) => {
    const { bridge, user } = await startDownload({
      overrides: {
        get_launcher_config: () => ({ install_directory: '/games/Tovrek', download_speed_limit: 2 * MIB }),
        set_download_speed_limit: handler,
      },
      leaveGame: true,
    });
    await user.click(limitSelect());
    await user.click(screen.getByRole('option', { name: 'Max 10 MB/s' }));
    await answered(bridge);

    expect(bridge.argsOf('set_download_speed_limit')).toEqual([{ bytesPerSecond: 10 * MIB }]);
    expect(shownLimit()).toBe(kept);
    expect(listbox()).toBeNull();
    await user.click(limitSelect());
    await user.click(screen.getByRole('option', { name: 'No speed limit' }));
    expect(bridge.argsOf('set_download_speed_limit').at(-1)).toEqual({ bytesPerSecond: 0 });
  });

  it.each([
    ['Enter opens; Down twice, Enter picks', '{Enter}{ArrowDown}{ArrowDown}{Enter}', 10 * MIB],
    ['Space opens; Up, Space picks', ' {ArrowUp} ', MIB],
    ['Down opens; End, Enter picks', '{ArrowDown}{End}{Enter}', 50 * MIB],
    ['Home opens on the first; Enter picks', '{Home}{Enter}', 0],
    ['the arrows stop at the ends', '{Enter}{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}{Enter}', 50 * MIB],
    ['Escape leaves it as it was', '{Enter}{ArrowDown}{Escape}', null],
    ['Enter on the chosen one changes nothing', '{Enter}{Enter}', null],
  ])('is worked by the keyboard: %s', async (_, keys, picked) => {
    const { bridge, user } = await startDownload({
      overrides: { get_launcher_config: () => ({ install_directory: '/games/Tovrek', download_speed_limit: 2 * MIB }) },
      leaveGame: true,
    });
    limitSelect().focus();
    await user.keyboard(keys);
    await answered(bridge);
    expect(bridge.argsOf('set_download_speed_limit')).toEqual(picked === null ? [] : [{ bytesPerSecond: picked }]);
    expect(listbox()).toBeNull();
    expect(limitSelect()).toHaveAttribute('aria-expanded', 'false');
    expect(limitSelect()).toHaveFocus();
  });

  it('shows the option under the keyboard and the chosen one while open', async () => {
    const { user } = await startDownload({
      overrides: { get_launcher_config: () => ({ install_directory: '/games/Tovrek', download_speed_limit: 2 * MIB }) },
      leaveGame: true,
    });
    limitSelect().focus();
    await user.keyboard('{ArrowDown}');
    expect(limitSelect()).toHaveAttribute('aria-expanded', 'true');
    expect(listbox()).toBeVisible();
    expect(activeOption()).toBe('Max 2 MB/s');
    await user.keyboard('{ArrowDown}');
    expect(activeOption()).toBe('Max 5 MB/s');
    expect(screen.getByRole('option', { selected: true })).toHaveTextContent('Max 2 MB/s');
  });

  it('closes unchanged when the mouse presses elsewhere, and picks with Tab', async () => {
    const { bridge, user } = await startDownload({ leaveGame: true });
    await user.click(limitSelect());
    expect(listbox()).toBeVisible();
    await user.click(document.querySelector('.download-figures'));
    expect(listbox()).toBeNull();
    expect(bridge.argsOf('set_download_speed_limit')).toEqual([]);

    limitSelect().focus();
    await user.keyboard('{ArrowDown}{ArrowDown}');
    await user.tab();
    await answered(bridge);
    expect(bridge.argsOf('set_download_speed_limit')).toEqual([{ bytesPerSecond: MIB }]);
    expect(listbox()).toBeNull();
  });

  it('is reached from the keyboard after Pause and Cancel', async () => {
    const { user } = await startDownload({ leaveGame: true });
    control('Pause').focus();
    await user.tab();
    expect(control('Cancel')).toHaveFocus();
    await user.tab();
    expect(limitSelect()).toHaveFocus();
  });
});

describe('the phase before verification', () => {
  it('says the file list is being fetched until it has come', async () => {
    const manifest = deferred();
    const bridge = installFakeBridge({
      fetch_manifest: () => manifest.promise,
      download_files: () => new Promise(() => {}),
    });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    const panel = () => container.querySelector('.download-container');
    expect(panel()).toBeNull();

    await user.click(scanButton());
    expect(panel()).toHaveTextContent('Fetching the file list…');
    expect(screen.getByRole('status')).toHaveTextContent('Fetching the file list…');

    await act(async () => manifest.resolve([]));
    await waitFor(() => expect(appState(container)).toBe('verifying'));
    expect(panel()).not.toHaveTextContent('Fetching the file list…');
  });
});

describe('an unfinished install', () => {
  it.each([
    { found: 'unfinished and installed', installed: true, state: () => ({ unfinished: true }),
      label: 'CONTINUE INSTALL', play: false },
    { found: 'unfinished and not installed', installed: false, state: () => ({ unfinished: true }),
      label: 'CONTINUE INSTALL', play: false },
    { found: 'finished', installed: true, state: () => ({ unfinished: false }), label: 'FULL SCAN', play: true },
    { found: 'unknown to an older native side', installed: true, state: failWith('Command get_install_state not found'),
      label: 'FULL SCAN', play: true },
    { found: 'unknown, not installed', installed: false, state: failWith('Command get_install_state not found'),
      label: 'INSTALL', play: false },
  ])('at start-up, $found: the first button reads $label', async ({ installed, state, label, play }) => {
    const bridge = installFakeBridge({ check_game_installed: () => installed, get_install_state: state });
    await renderStartedApp(bridge);

    expect(bridge.argsOf('get_install_state')).toEqual([{ installDir: '/home/player/Games/Tovrek' }]);
    expect(scanButton()).toHaveTextContent(label);
    expect(scanButton()).toBeEnabled();
    if (play) expect(playButton()).toBeEnabled();
    else expect(playButton()).toBeDisabled();
  });

  it('continues with the same run and frees PLAY once a run has completed there', async () => {
    let unfinished = true;
    const run = deferred();
    const bridge = installFakeBridge({
      check_game_installed: () => true,
      get_install_state: () => ({ unfinished }),
      download_files: () => run.promise,
    });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    expect(playButton()).toBeDisabled();

    await user.click(scanButton());
    await waitFor(() => expect(bridge.argsOf('download_files')).toHaveLength(1));
    expect(bridge.argsOf('fetch_manifest')).toHaveLength(1);

    unfinished = false;
    await act(async () => run.resolve(null));
    await waitFor(() => expect(appState(container)).toBe('ready'));
    await bridge.settled();
    expect(bridge.argsOf('get_install_state')).toHaveLength(2);
    expect(scanButton()).toHaveTextContent('FULL SCAN');
    expect(playButton()).toBeEnabled();
  });

  it('asks again for a newly chosen directory and ignores an answer about the one before', async () => {
    const slowAnswer = deferred();
    const bridge = installFakeBridge({
      check_game_installed: () => true,
      get_install_state: ({ installDir }) => (installDir === '/home/player/Games/Tovrek'
        ? slowAnswer.promise : { unfinished: false }),
    });
    const user = userEvent.setup();
    renderApp();
    await waitFor(() => expect(bridge.argsOf('get_install_state')).toHaveLength(1));

    await user.click(screen.getByRole('button', { name: 'INSTALL LOCATION' }));
    await user.click(await screen.findByRole('button', { name: 'Use Default' }));
    await waitFor(() => expect(bridge.argsOf('get_install_state')).toHaveLength(2));
    expect(bridge.argsOf('get_install_state')[1]).toEqual({ installDir: '/home/player/Games/Drovanta' });

    await act(async () => slowAnswer.resolve({ unfinished: true }));
    await bridge.settled();
    expect(within(document.querySelector('.bottom-buttons')).getByText('FULL SCAN')).toBeEnabled();
    expect(playButton()).toBeEnabled();
  });
});
