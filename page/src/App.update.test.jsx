import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { deferred, emit, failWith, installFakeBridge } from './test/fakeBridge.js';
import { appState, button, renderApp, renderStartedApp, scanButton } from './test/renderApp.jsx';

const READY = { state: 'ready', version: '0.2.0' };
const PAGE = 'https://example.org/launcher/0.2.0';
const IDLE_PAGE_BUTTONS = 9;

const notice = () => document.querySelector('.launcher-update-notice');
const noticeButtons = () => within(notice()).queryAllByRole('button').map((b) => b.textContent);
const status = () => screen.getByRole('status');
const restartButton = () => button('Restart now');
const oneTurn = () => act(() => new Promise((resolve) => { setTimeout(resolve, 0); }));

// The page after start-up, told of `update` by the first answer or by the event after a none.
async function startedWithUpdate(update, via = 'event', handlers = {}) {
  const bridge = installFakeBridge({
    ...(via === 'answer' ? { get_launcher_update: () => update } : {}),
    ...handlers,
  });
  const user = userEvent.setup();
  const view = await renderStartedApp(bridge);
  if (via === 'event') emit(bridge, 'launcher-update', update);
  return { bridge, user, ...view };
}

describe('asking for a launcher update', () => {
  it('asks once, after start-up has shown its outcome, and nothing waits for the answer', async () => {
    const config = deferred();
    const firstButtonWhenAsked = [];
    const bridge = installFakeBridge({
      get_launcher_config: () => config.promise,
      get_install_state: () => ({ unfinished: true }),
      get_launcher_update: () => {
        firstButtonWhenAsked.push(scanButton().textContent);
        return new Promise(() => {});
      },
    });
    const { container } = renderApp();
    await oneTurn();
    expect(bridge.argsOf('get_launcher_update')).toEqual([]);

    await act(async () => config.resolve({}));
    await waitFor(() => expect(bridge.argsOf('get_launcher_update')).toHaveLength(1));
    await oneTurn();
    expect(bridge.argsOf('get_launcher_update')).toEqual([{}]);
    // The last thing start-up learns was already on screen.
    expect(firstButtonWhenAsked).toEqual(['CONTINUE INSTALL']);
    expect(appState(container)).toBe('idle');
    expect(scanButton()).toBeEnabled();
  });

  it.each([
    ['no update', { get_launcher_update: () => ({ state: 'none' }) }],
    ['a native side without the command', { get_launcher_update: failWith('Command get_launcher_update not found') }],
    ['a ready update without a version', { get_launcher_update: () => ({ state: 'ready' }) }],
    ['an unknown state', { get_launcher_update: () => ({ state: 'checking', version: '0.2.0' }) }],
  ])('shows nothing at all for %s', async (_, handlers) => {
    const bridge = installFakeBridge(handlers);
    await renderStartedApp(bridge);
    expect(bridge.argsOf('get_launcher_update')).toHaveLength(1);
    expect(notice()).toBeNull();
    expect(screen.queryByText(/Launcher update/)).toBeNull();
    expect(screen.getAllByRole('button')).toHaveLength(IDLE_PAGE_BUTTONS);
    expect(status()).toHaveTextContent('');
  });
});

describe('the notice', () => {
  describe.each(['answer', 'event'])('told by the %s', (via) => {
    it.each([
      { update: READY, text: 'Launcher update 0.2.0 ready', buttons: ['Restart now'] },
      { update: { state: 'available', version: '0.2.0', page: PAGE }, text: 'Launcher update 0.2.0 available',
        buttons: ['Download page'] },
      { update: { state: 'available', version: '0.2.0', page: '' }, text: 'Launcher update 0.2.0 available',
        buttons: [] },
    ])('says $text with the buttons $buttons, politely', async ({ update, text, buttons }) => {
      await startedWithUpdate(update, via);
      expect(notice()).toHaveTextContent(text);
      expect(noticeButtons()).toEqual(buttons);
      for (const name of buttons) expect(button(name)).toBeEnabled();
      expect(status()).toHaveTextContent(text);
    });
  });

  it('goes when the native side no longer has an update', async () => {
    const { bridge } = await startedWithUpdate(READY);
    emit(bridge, 'launcher-update', { state: 'none' });
    expect(notice()).toBeNull();
    expect(status()).toHaveTextContent('');
  });

  it('keeps what an event said over the answer to the question asked before it', async () => {
    const answer = deferred();
    const bridge = installFakeBridge({ get_launcher_update: () => answer.promise });
    renderApp();
    await waitFor(() => expect(bridge.argsOf('get_launcher_update')).toHaveLength(1));
    emit(bridge, 'launcher-update', READY);
    await act(async () => answer.resolve({ state: 'none' }));
    expect(notice()).toHaveTextContent('Launcher update 0.2.0 ready');
  });

  it('opens the release page with Download page', async () => {
    const { bridge, user } = await startedWithUpdate({ state: 'available', version: '0.2.0', page: PAGE });
    await user.click(button('Download page'));
    expect(bridge.argsOf('open_launcher_page')).toEqual([{}]);
  });
});

describe('Restart now', () => {
  it('asks the native side to restart and cannot be pressed twice', async () => {
    const { bridge, user } = await startedWithUpdate(READY, 'event', { restart_to_update: () => new Promise(() => {}) });
    await user.click(restartButton());
    expect(bridge.argsOf('restart_to_update')).toEqual([{}]);
    expect(restartButton()).toBeDisabled();
  });

  it('shows each refusal in one line, until the next press or update', async () => {
    const refusals = [];
    const { bridge, user } = await startedWithUpdate(READY, 'event', {
      // The update stays ready: these refusals are passing ones.
      get_launcher_update: () => READY,
      restart_to_update: () => {
        refusals.push(deferred());
        return refusals.at(-1).promise;
      },
    });
    const refusalLine = () => notice().querySelector('.launcher-update-error');

    await user.click(restartButton());
    await act(async () => refusals[0].reject('A download is running'));
    expect(refusalLine()).toHaveTextContent('A download is running');
    expect(status()).toHaveTextContent('A download is running');
    expect(restartButton()).toBeEnabled();

    await user.click(restartButton());
    expect(refusalLine()).toBeNull();
    await act(async () => refusals[1].reject('The new launcher did not start'));
    expect(refusalLine()).toHaveTextContent('The new launcher did not start');

    emit(bridge, 'launcher-update', { state: 'ready', version: '0.2.1' });
    expect(notice()).toHaveTextContent('Launcher update 0.2.1 ready');
    expect(refusalLine()).toBeNull();
  });

  // The native side drops an update it could not hand over to; the notice must not go on
  // offering it above the refusal.
  it.each(['answer', 'event'])('after a failed hand-over told by the %s, says so once, without Restart now', async (via) => {
    const handOver = deferred();
    let nativeUpdate = READY;
    const { bridge, user } = await startedWithUpdate(READY, via, {
      get_launcher_update: () => nativeUpdate,
      restart_to_update: () => handOver.promise,
    });
    await user.click(restartButton());
    nativeUpdate = { state: 'none' };
    await act(async () => handOver.reject('Cannot start the new launcher: Permission denied'));
    await bridge.settled();

    expect(notice()).toHaveTextContent('Launcher update 0.2.0 could not be installed');
    expect(notice()).not.toHaveTextContent(/ready/);
    expect(noticeButtons()).toEqual([]);
    expect(notice().querySelector('.launcher-update-error'))
      .toHaveTextContent('Cannot start the new launcher: Permission denied');
    expect(status()).not.toHaveTextContent(/ready/);

    emit(bridge, 'launcher-update', { state: 'ready', version: '0.2.1' });
    expect(notice()).toHaveTextContent('Launcher update 0.2.1 ready');
    expect(noticeButtons()).toEqual(['Restart now']);
  });

  it('is disabled from the file list\'s fetch to the end of the run', async () => {
    const manifest = deferred();
    const run = deferred();
    const { bridge, user, container } = await startedWithUpdate(READY, 'event', {
      fetch_manifest: () => manifest.promise,
      download_files: () => run.promise,
    });
    await user.click(scanButton());
    expect(appState(container)).toBe('fetching_manifest');
    expect(restartButton()).toBeDisabled();

    await act(async () => manifest.resolve([]));
    expect(appState(container)).toBe('verifying');
    expect(restartButton()).toBeDisabled();

    emit(bridge, 'download-started', null);
    expect(appState(container)).toBe('downloading');
    expect(restartButton()).toBeDisabled();

    await act(async () => run.resolve(null));
    await bridge.settled();
    expect(appState(container)).toBe('ready');
    expect(restartButton()).toBeEnabled();
    await user.click(restartButton());
    expect(bridge.argsOf('restart_to_update')).toEqual([{}]);
  });
});
