import { screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { CACHED_DIR, DEFAULT_DIR, failWith, installFakeBridge, loggedLines } from './test/fakeBridge.js';
import { appState, playButton, renderApp, renderStartedApp, scanButton } from './test/renderApp.jsx';

describe('start-up', () => {
  it('uses the cached directory, checks it once and subscribes once under strict mode', async () => {
    const bridge = installFakeBridge({ check_game_installed: () => true });
    const { container } = await renderStartedApp(bridge);

    expect(await screen.findByText(CACHED_DIR)).toHaveClass('install-path-value');
    expect(screen.getByText('Install Location:')).toHaveClass('install-path-label');
    await waitFor(() => expect(scanButton()).toHaveTextContent('FULL SCAN'));
    expect(playButton()).toBeEnabled();
    expect(scanButton()).toBeEnabled();
    expect(appState(container)).toBe('idle');

    expect(bridge.argsOf('get_launcher_config')).toHaveLength(1);
    expect(bridge.argsOf('get_default_install_directory')).toHaveLength(0);
    expect(bridge.argsOf('check_game_installed')).toEqual([{ installDir: CACHED_DIR }]);
    expect(bridge.listen.mock.calls.map(([event]) => event)).toEqual([
      'verification-progress', 'download-started', 'download-progress',
    ]);
    expect(console.log).toHaveBeenCalledWith('Already initialized, skipping duplicate initialization');
    expect(console.log).toHaveBeenCalledWith('Using cached install directory:', CACHED_DIR);
    expect(loggedLines(console.log)).toContain(`Game is installed in ${CACHED_DIR}`);
  });

  it.each([
    ['no stored directory', { install_directory: null }],
    ['an empty stored directory', { install_directory: '' }],
    ['an empty configuration', {}],
  ])('falls back to the default directory with %s, without saving it', async (_, config) => {
    const bridge = installFakeBridge({ get_launcher_config: () => config });
    await renderStartedApp(bridge);

    expect(await screen.findByText(DEFAULT_DIR)).toBeInTheDocument();
    expect(bridge.argsOf('check_game_installed')).toEqual([{ installDir: DEFAULT_DIR }]);
    expect(bridge.argsOf('save_install_directory')).toHaveLength(0);
    expect(scanButton()).toHaveTextContent('INSTALL');
    expect(scanButton()).toBeEnabled();
    expect(playButton()).toBeDisabled();
    expect(loggedLines(console.log)).toContain(`Game is not installed in ${DEFAULT_DIR}`);
  });

  it.each([
    ['reading the configuration', { get_launcher_config: failWith('settings unreadable') }],
    ['asking for the default directory', {
      get_launcher_config: () => ({}),
      get_default_install_directory: failWith('no home directory'),
    }],
  ])('stays usable without a directory when %s fails', async (_, overrides) => {
    const bridge = installFakeBridge(overrides);
    const { container } = renderApp();

    await waitFor(() => expect(console.error).toHaveBeenCalledWith(
      'Error initializing application:', expect.any(String)));
    expect(container.querySelector('.install-path-display')).toBeNull();
    expect(scanButton()).toBeDisabled();
    expect(playButton()).toBeDisabled();
    expect(screen.getByRole('button', { name: 'INSTALL LOCATION' })).toBeEnabled();
    expect(appState(container)).toBe('idle');
    expect(bridge.argsOf('check_game_installed')).toHaveLength(0);
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('treats a failing installation check as not installed', async () => {
    installFakeBridge({ check_game_installed: failWith('bad argument') });
    renderApp();

    await waitFor(() => expect(console.error).toHaveBeenCalledWith(
      'Error checking game installation:', 'bad argument'));
    expect(playButton()).toBeDisabled();
    expect(scanButton()).toHaveTextContent('INSTALL');
    expect(scanButton()).toBeEnabled();
  });
});
