import { StrictMode } from 'react';
import { render, screen } from '@testing-library/react';
import App from '../App.jsx';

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
export const scanButton = () => screen.getByRole('button', { name: /^(INSTALL|FULL SCAN|CONTINUE INSTALL)$/ });

// Renders the launcher and waits until start-up has had every answer it asked for.
export async function renderStartedApp(bridge) {
  const view = renderApp();
  await bridge.settled();
  return view;
}
