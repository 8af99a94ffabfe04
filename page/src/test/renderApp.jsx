import { StrictMode } from 'react';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect } from 'vitest';
import App from '../App.jsx';
import { deferred, emit, installFakeBridge, nextFrame } from './fakeBridge.js';

export function renderApp() {
  return render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

export function appState(container) {
  return container.querySelector('.launcher-container').dataset.appState;
}

export const button = (name) => screen.getByRole('button', { name });
export const playButton = () => button('PLAY');
export const scanButton = () => screen.getByRole('button', { name: /^(INSTALL|FULL SCAN|CONTINUE INSTALL|UPDATE)$/ });

// Renders the launcher and waits until start-up has had every answer it asked for.
export async function renderStartedApp(bridge) {
  const view = renderApp();
  await bridge.settled();
  return view;
}

// A run brought into its download phase with `progress` as its first figures: download_files
// waits on the returned `run`; `handlers(run)` adds or replaces bridge commands; `leaveGame`
// presses Escape once the figures are in.
export async function startDownloadPhase({ progress, handlers = () => ({}), leaveGame = false }) {
  const run = deferred();
  const bridge = installFakeBridge({ download_files: () => run.promise, ...handlers(run) });
  const user = userEvent.setup();
  const view = await renderStartedApp(bridge);
  await user.click(scanButton());
  await waitFor(() => expect(bridge.argsOf('download_files')).toHaveLength(1));
  emit(bridge, 'download-started', null);
  emit(bridge, 'download-progress', progress);
  await nextFrame();
  if (leaveGame) await user.keyboard('{Escape}');
  return { bridge, user, run, ...view };
}
