import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import BackgroundLayer from './BackgroundLayer.jsx';
import TitleBar from './TitleBar.jsx';
import TopNavBar from './TopNavBar.jsx';
import { DISCORD_URL, DONATE_URL, WEBSITE_URL } from './config.js';
import { installFakeBridge, loggedLines } from './test/fakeBridge.js';
import { renderStartedApp, scanButton } from './test/renderApp.jsx';

const DRAG_MARK = 'data-drovanta-drag-region';

describe('title bar', () => {
  it.each([
    ['Minimize', 'minimize', 'Minimize button clicked', 'Window minimized successfully', 'Error minimizing window:'],
    ['Close', 'close', 'Close button clicked', 'Window closed successfully', 'Error closing window:'],
  ])('%s asks the shell and logs the outcome', async (title, operation, clicked, succeeded, failed) => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    render(<TitleBar />);

    await user.click(screen.getByTitle(title));
    await bridge.settled();
    expect(bridge.window[operation]).toHaveBeenCalledTimes(1);
    expect(loggedLines(console.log)).toEqual([clicked, succeeded]);

    bridge.window[operation].mockRejectedValueOnce('not permitted');
    await user.click(screen.getByTitle(title));
    await bridge.settled();
    expect(console.error.mock.calls).toEqual([[failed, 'not permitted']]);
  });

  it('labels the buttons with a minus sign and a cross', () => {
    render(<TitleBar />);
    expect(screen.getByTitle('Minimize')).toHaveTextContent('−');
    expect(screen.getByTitle('Minimize')).toHaveClass('title-bar-button', 'minimize-button');
    expect(screen.getByTitle('Close')).toHaveTextContent('✕');
    expect(screen.getByTitle('Close')).toHaveClass('title-bar-button', 'close-button');
  });
});

describe('navigation bar', () => {
  it.each([
    ['Visit our website', WEBSITE_URL, '🌐 WEBSITE'],
    ['Join our Discord community', DISCORD_URL, 'DISCORD'],
    ['Support the server', DONATE_URL, '❤️ DONATE'],
  ])('"%s" opens its address through open_url', async (title, url, text) => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    render(<TopNavBar />);

    const link = screen.getByTitle(title);
    expect(link).toHaveTextContent(text);
    await user.click(link);
    await bridge.settled();
    expect(bridge.argsOf('open_url')).toEqual([{ url }]);
    expect(loggedLines(console.log)).toEqual([`Opened URL: ${url}`]);
    expect(url).toMatch(/^https:\/\//);
  });

  it('only logs a failing open_url', async () => {
    const bridge = installFakeBridge({ open_url: () => Promise.reject('Failed to open URL: no handler') });
    const user = userEvent.setup();
    const { container } = render(<TopNavBar />);
    const before = container.innerHTML;

    await user.click(screen.getByTitle('Support the server'));
    await bridge.settled();
    expect(console.error.mock.calls).toEqual([['Error opening URL:', 'Failed to open URL: no handler']]);
    expect(container.innerHTML).toBe(before);
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('draws the chat mark as one path in a 71 x 55 view box', () => {
    const { container } = render(<TopNavBar />);
    const icon = container.querySelector('.discord-button svg.discord-icon');
    expect(icon.getAttribute('viewBox')).toBe('0 0 71 55');
    expect(icon).toHaveAttribute('width', '20');
    expect(icon.querySelectorAll('path')).toHaveLength(1);
    expect(icon.querySelector('path')).toHaveAttribute('fill', 'currentColor');
  });
});

describe('page layers', () => {
  it('marks only the drag strip and the background for window dragging', async () => {
    const bridge = installFakeBridge();
    const { container } = await renderStartedApp(bridge);

    const marked = [...container.querySelectorAll(`[${DRAG_MARK}]`)].map((el) => el.className);
    expect(marked).toEqual(['background-layer', 'background-image', 'gradient-overlay', 'drag-region']);
    const strip = container.querySelector('.drag-region');
    expect(strip.parentElement).toHaveClass('content-layer');
    expect(strip.querySelector('.drag-handle')).not.toBeNull();
    expect(strip.querySelector('.title-bar')).not.toBeNull();
    expect(strip.querySelector('.top-nav-bar')).not.toBeNull();
    for (const control of strip.querySelectorAll('button')) expect(control).not.toHaveAttribute(DRAG_MARK);
  });

  it('orders the layers background, dialog, game, content', async () => {
    const bridge = installFakeBridge({ download_files: () => new Promise(() => {}) });
    const user = userEvent.setup();
    const { container } = await renderStartedApp(bridge);
    await user.click(screen.getByRole('button', { name: 'INSTALL LOCATION' }));
    await screen.findByRole('dialog');
    await user.click(container.querySelector('.dialog-overlay'));
    await user.click(scanButton());
    await screen.findByText('SPACE DEFENDER');

    const layers = [...container.querySelector('.launcher-container').children].map((el) => el.className);
    expect(layers).toEqual(['background-layer', 'mini-game-overlay', 'content-layer', 'visually-hidden']);
  });

  it('shows the background picture as decoration only', () => {
    const { container } = render(<BackgroundLayer />);
    const picture = container.querySelector('img');
    expect(picture).toHaveAttribute('alt', '');
    expect(picture).toHaveAttribute('src', '/background.png');
    expect(picture).toHaveClass('background-image');
  });
});
