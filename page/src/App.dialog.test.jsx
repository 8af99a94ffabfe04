import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { CACHED_DIR, DEFAULT_DIR, deferred, failWith, installFakeBridge } from './test/fakeBridge.js';
import { button, playButton, renderStartedApp, scanButton } from './test/renderApp.jsx';

const CUSTOM_DIR = '/mnt/games/Drovanta';
const dialog = () => screen.queryByRole('dialog');

async function openDialog(user) {
  await user.click(button('INSTALL LOCATION'));
  await waitFor(() => expect(dialog()).not.toBeNull());
}

// Start-up knows CACHED_DIR with the client present; other directories hold no client.
function bridgeWith(overrides = {}) {
  return installFakeBridge({
    check_game_installed: ({ installDir }) => installDir === CACHED_DIR,
    ...overrides,
  });
}

describe('installation-location dialog', () => {
  it('shows the default directory, asked afresh at every opening', async () => {
    let answer = DEFAULT_DIR;
    const bridge = bridgeWith({ get_default_install_directory: () => answer });
    const user = userEvent.setup();
    await renderStartedApp(bridge);

    await openDialog(user);
    expect(screen.getByRole('heading', { level: 2 })).toHaveTextContent('Choose Installation Location');
    expect(screen.getByText('Where would you like to install the game?')).toHaveClass('dialog-message');
    expect(screen.getByText(DEFAULT_DIR)).toHaveClass('dialog-option-value');

    await user.click(within(dialog()).getByRole('button', { name: 'Close' }));
    expect(dialog()).toBeNull();
    answer = '/srv/other';
    await openDialog(user);
    expect(screen.getByText('/srv/other')).toHaveClass('dialog-option-value');
    expect(bridge.argsOf('get_default_install_directory')).toHaveLength(2);
  });

  it('closes on a click on the dark area but not on a click inside the box', async () => {
    const bridge = bridgeWith();
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    await openDialog(user);

    await user.click(screen.getByText('Where would you like to install the game?'));
    expect(dialog()).not.toBeNull();
    await user.click(container.querySelector('.dialog-overlay'));
    expect(dialog()).toBeNull();
    expect(bridge.argsOf('save_install_directory')).toHaveLength(0);
  });

  it('Use Default saves the default and re-checks the installation there', async () => {
    const bridge = bridgeWith();
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    expect(playButton()).toBeEnabled();
    await openDialog(user);

    await user.click(button('Use Default'));
    expect(dialog()).toBeNull();
    await bridge.settled();
    expect(bridge.argsOf('save_install_directory')).toEqual([{ installDir: DEFAULT_DIR }]);
    expect(bridge.argsOf('check_game_installed')).toEqual([{ installDir: CACHED_DIR }, { installDir: DEFAULT_DIR }]);
    expect(screen.getByText(DEFAULT_DIR)).toHaveClass('install-path-value');
    expect(playButton()).toBeDisabled();
    expect(scanButton()).toHaveTextContent('INSTALL');
  });

  it('Choose Custom takes the picked folder, saves it and re-checks', async () => {
    const bridge = bridgeWith({ select_install_directory: () => CUSTOM_DIR });
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    await openDialog(user);

    await user.click(button('Choose Custom'));
    expect(dialog()).toBeNull();
    await bridge.settled();
    expect(screen.getByText(CUSTOM_DIR)).toHaveClass('install-path-value');
    expect(bridge.argsOf('check_game_installed').at(-1)).toEqual({ installDir: CUSTOM_DIR });
    expect(bridge.argsOf('save_install_directory')).toEqual([{ installDir: CUSTOM_DIR }]);
  });

  it.each([
    ['a cancelled picker (null)', () => null],
    ['a cancelled picker (empty)', () => ''],
    ['a refused folder', failWith('Cannot install to Program Files')],
  ])('%s leaves directory, saved value and installed flag unchanged', async (_, picker) => {
    const bridge = bridgeWith({ select_install_directory: picker });
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    expect(playButton()).toBeEnabled();
    await openDialog(user);

    await user.click(button('Choose Custom'));
    await bridge.settled();

    expect(bridge.argsOf('select_install_directory')).toHaveLength(1);
    expect(dialog()).toBeNull();
    expect(screen.getByText(CACHED_DIR)).toHaveClass('install-path-value');
    expect(bridge.argsOf('save_install_directory')).toHaveLength(0);
    expect(bridge.argsOf('check_game_installed')).toHaveLength(1);
    expect(playButton()).toBeEnabled();
  });

  it('a failing save keeps the new directory for this session and still re-checks it', async () => {
    const bridge = bridgeWith({ save_install_directory: failWith('Failed to write settings: read-only') });
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    expect(playButton()).toBeEnabled();
    await openDialog(user);

    await user.click(button('Use Default'));
    await bridge.settled();
    expect(bridge.argsOf('save_install_directory')).toEqual([{ installDir: DEFAULT_DIR }]);
    expect(screen.getByText(DEFAULT_DIR)).toHaveClass('install-path-value');
    expect(bridge.argsOf('check_game_installed').at(-1)).toEqual({ installDir: DEFAULT_DIR });
    expect(playButton()).toBeDisabled();
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('stays closed when the default directory cannot be read', async () => {
    const bridge = bridgeWith();
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    window.drovanta.invoke.mockImplementationOnce(() => Promise.reject('no home directory'));

    await user.click(button('INSTALL LOCATION'));
    await bridge.settled();
    expect(bridge.argsOf('get_default_install_directory')).toHaveLength(1);
    expect(dialog()).toBeNull();
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('applies a directory changed during a run to later runs only', async () => {
    const run = deferred();
    const bridge = bridgeWith({ download_files: () => run.promise, select_install_directory: () => CUSTOM_DIR });
    const user = userEvent.setup();
    await renderStartedApp(bridge);

    await user.click(scanButton());
    await waitFor(() => expect(bridge.argsOf('download_files')).toHaveLength(1));
    await user.keyboard('{Escape}');
    await openDialog(user);
    await user.click(button('Choose Custom'));
    expect(await screen.findByText(CUSTOM_DIR)).toBeInTheDocument();

    await act(async () => run.resolve(null));
    await waitFor(() => expect(bridge.argsOf('check_game_installed').at(-1)).toEqual({ installDir: CUSTOM_DIR }));
    expect(bridge.argsOf('download_files')[0].installDir).toBe(CACHED_DIR);
    await waitFor(() => expect(scanButton()).toHaveTextContent('INSTALL'));
    expect(playButton()).toBeDisabled();
  });
});
