import { act, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { deferred, emit, installFakeBridge } from './test/fakeBridge.js';
import { appState, playButton, renderStartedApp, scanButton } from './test/renderApp.jsx';

const NOT_FOUND = 'Server error downloading new.pak: 404 Not Found';

// The native side's record of a directory: a run that reached its downloads and failed leaves
// it unfinished only when no run has ever completed there.
function nativeInstallState({ completed, unfinished = false }) {
  const record = { completed, unfinished };
  return {
    record,
    get_install_state: () => ({ unfinished: record.unfinished && !record.completed }),
  };
}

// A run whose download phase begins and then fails the way the shell reports it.
async function failingRun({ installed, completed, failure = { download: NOT_FOUND } }) {
  const native = nativeInstallState({ completed });
  const run = deferred();
  const bridge = installFakeBridge({
    check_game_installed: () => installed,
    get_install_state: native.get_install_state,
    download_files: () => run.promise,
    ...(failure.manifest ? { fetch_manifest: () => Promise.reject(failure.manifest) } : {}),
  });
  const user = userEvent.setup();
  const view = await renderStartedApp(bridge);
  const before = { label: scanButton().textContent, play: !playButton().disabled };
  await user.click(scanButton());
  if (!failure.manifest) {
    await waitFor(() => expect(bridge.argsOf('download_files')).toHaveLength(1));
    emit(bridge, 'download-started', null);
    native.record.unfinished = true;
    await act(async () => run.reject(failure.download));
  }
  await bridge.settled();
  return { bridge, before, ...view };
}

describe('after a failed run', () => {
  it.each([
    { what: 'repair of a completed installation', installed: true, completed: true,
      label: 'FULL SCAN', play: true },
    { what: 'repair of a game an earlier run never completed', installed: true, completed: false,
      label: 'CONTINUE INSTALL', play: false },
    { what: 'first install', installed: false, completed: false, label: 'CONTINUE INSTALL', play: false },
    { what: 'install into a folder whose game was removed', installed: false, completed: true,
      label: 'INSTALL', play: false },
  ])('$what: the first button reads $label', async ({ installed, completed, label, play }) => {
    const { bridge, before, container } = await failingRun({ installed, completed });

    expect(appState(container)).toBe('error');
    expect(window.alert).toHaveBeenCalledTimes(1);
    expect(window.alert.mock.calls[0][0]).toContain(NOT_FOUND);
    // The state is asked for again once the run has ended.
    expect(bridge.argsOf('get_install_state')).toHaveLength(2);
    expect(scanButton()).toHaveTextContent(label);
    // Input rests briefly once the game overlay has closed.
    await waitFor(() => expect(scanButton()).toBeEnabled());
    if (play) expect(playButton()).toBeEnabled();
    else expect(playButton()).toBeDisabled();
    // A completed installation looked the same before the run.
    if (completed && installed) expect(before).toEqual({ label: 'FULL SCAN', play: true });
  });

  it('a manifest that cannot be fetched leaves a completed installation playable', async () => {
    const { container } = await failingRun({
      installed: true, completed: true, failure: { manifest: 'Failed to fetch manifest: 503' },
    });

    expect(appState(container)).toBe('error');
    expect(scanButton()).toHaveTextContent('FULL SCAN');
    expect(playButton()).toBeEnabled();
  });

  it('after a restart, a completed installation whose last repair failed is playable', async () => {
    const bridge = installFakeBridge({
      check_game_installed: () => true,
      get_install_state: nativeInstallState({ completed: true, unfinished: true }).get_install_state,
    });
    await renderStartedApp(bridge);

    expect(scanButton()).toHaveTextContent('FULL SCAN');
    expect(playButton()).toBeEnabled();
  });
});
