import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { CACHED_DIR, failWith, installFakeBridge } from './test/fakeBridge.js';
import { appState, button, playButton, renderStartedApp } from './test/renderApp.jsx';

describe('PLAY and SETTINGS', () => {
  it('enables PLAY only when the client is present and starts it from the directory', async () => {
    const bridge = installFakeBridge({ check_game_installed: () => true });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    expect(playButton()).toBeEnabled();

    await user.click(playButton());
    await bridge.settled();
    expect(bridge.argsOf('launch_game')).toEqual([{ installDir: CACHED_DIR }]);
    expect(appState(container)).toBe('idle');
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('keeps PLAY disabled when the client is absent', async () => {
    const bridge = installFakeBridge();
    await renderStartedApp(bridge);
    expect(playButton()).toBeDisabled();
  });

  const PLAY = { label: 'PLAY', command: 'launch_game' };
  const SETTINGS = { label: 'SETTINGS', command: 'launch_settings' };
  it.each([
    { ...PLAY, message: 'Tovrek.exe not found in /home/player/Games/Tovrek' },
    { ...PLAY, message: 'Failed to launch Tovrek.exe: Permission denied' },
    { ...SETTINGS, message: 'Tovrek_Setup.exe not found in /home/player/Games/Tovrek' },
    { ...SETTINGS, message: 'Failed to launch Tovrek_Setup.exe: Exec format error' },
  ])('$label failing with $message shows it once and moves to error', async ({ label, command, message }) => {
    const bridge = installFakeBridge({ check_game_installed: () => true, [command]: failWith(message) });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    expect(playButton()).toBeEnabled();

    await user.click(button(label));
    await waitFor(() => expect(appState(container)).toBe('error'));
    expect(window.alert).toHaveBeenCalledTimes(1);
    expect(window.alert).toHaveBeenCalledWith(message);
    expect(playButton()).toBeEnabled();
  });

  it('starts the setup tool from the directory', async () => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);

    await user.click(button('SETTINGS'));
    await bridge.settled();
    expect(bridge.argsOf('launch_settings')).toEqual([{ installDir: CACHED_DIR }]);
    expect(appState(container)).toBe('idle');
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('SETTINGS without a directory does nothing', async () => {
    const bridge = installFakeBridge({ get_launcher_config: failWith('unreadable') });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    expect(container.querySelector('.install-path-display')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'SETTINGS' }));
    await bridge.settled();
    expect(bridge.argsOf('launch_settings')).toHaveLength(0);
    expect(window.alert).not.toHaveBeenCalled();
    expect(appState(container)).toBe('idle');
  });
});
