import { screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { CACHED_DIR, DEFAULT_DIR, failWith, installFakeBridge } from './test/fakeBridge.js';
import { appState, playButton, renderStartedApp, scanButton } from './test/renderApp.jsx';

describe('start-up', () => {
  it('uses the cached directory, checks it once and subscribes once under strict mode', async () => {
    const bridge = installFakeBridge({ check_game_installed: () => true });
    const { container } = await renderStartedApp(bridge);

    expect(screen.getByText(CACHED_DIR)).toHaveClass('install-path-value');
    expect(screen.getByText('Install Location:')).toHaveClass('install-path-label');
    expect(scanButton()).toHaveTextContent('FULL SCAN');
    expect(playButton()).toBeEnabled();
    expect(scanButton()).toBeEnabled();
    expect(appState(container)).toBe('idle');

    expect(bridge.argsOf('get_launcher_config')).toHaveLength(1);
    expect(bridge.argsOf('get_default_install_directory')).toHaveLength(0);
    expect(bridge.argsOf('check_game_installed')).toEqual([{ installDir: CACHED_DIR }]);
    expect(bridge.listen.mock.calls.map(([event]) => event)).toEqual([
      'verification-progress', 'download-started', 'download-progress', 'update-available', 'launcher-update',
      'server-wait', 'server-wait-ended',
    ]);
  });

  it.each([
    ['no stored directory', { install_directory: null }],
    ['an empty stored directory', { install_directory: '' }],
    ['an empty configuration', {}],
  ])('falls back to the default directory with %s, without saving it', async (_, config) => {
    const bridge = installFakeBridge({ get_launcher_config: () => config });
    await renderStartedApp(bridge);

    expect(screen.getByText(DEFAULT_DIR)).toHaveClass('install-path-value');
    expect(bridge.argsOf('check_game_installed')).toEqual([{ installDir: DEFAULT_DIR }]);
    expect(bridge.argsOf('save_install_directory')).toHaveLength(0);
    expect(scanButton()).toHaveTextContent('INSTALL');
    expect(scanButton()).toBeEnabled();
    expect(playButton()).toBeDisabled();
  });

  it.each([
    ['reading the configuration', { get_launcher_config: failWith('settings unreadable') }],
    ['asking for the default directory', {
      get_launcher_config: () => ({}),
      get_default_install_directory: failWith('no home directory'),
    }],
  ])('stays usable without a directory when %s fails', async (_, overrides) => {
    const bridge = installFakeBridge(overrides);
    const { container } = await renderStartedApp(bridge);

    expect(container.querySelector('.install-path-display')).toBeNull();
    expect(scanButton()).toBeDisabled();
    expect(playButton()).toBeDisabled();
    expect(screen.getByRole('button', { name: 'INSTALL LOCATION' })).toBeEnabled();
    expect(appState(container)).toBe('idle');
    expect(bridge.argsOf('check_game_installed')).toHaveLength(0);
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('treats a failing installation check as not installed', async () => {
    const bridge = installFakeBridge({ check_game_installed: failWith('bad argument') });
    const { container } = await renderStartedApp(bridge);

    expect(appState(container)).toBe('idle');
    expect(playButton()).toBeDisabled();
    expect(scanButton()).toHaveTextContent('INSTALL');
    expect(scanButton()).toBeEnabled();
  });
});
