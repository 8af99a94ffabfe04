import { Profiler, StrictMode } from 'react';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import App from './App.jsx';
import DownloadPanel from './DownloadPanel.jsx';
import VerificationPanel from './VerificationPanel.jsx';
import { DOWNLOAD_REST_MS, downloadFromPayload, verificationFromPayload } from './launcherState.js';
import { emit, installFakeBridge, nextFrame } from './test/fakeBridge.js';
import { renderStartedApp, scanButton } from './test/renderApp.jsx';

const MIB = 1024 * 1024;

function panelTexts(container) {
  return [...container.querySelectorAll('.download-text span')].map((span) => span.textContent);
}

function barWidth(container) {
  return container.querySelector('.progress-bar-fill').style.width;
}

describe('verification panel', () => {
  it.each([
    ['before the first event', {}, ['VERIFYING FILES...', '', 'Files: 0 / 0', '0%'], '0%'],
    ['a check under way', { file_name: 'data/world.dat', files_checked: 3, total_files: 8, status: 'checking' },
      ['data/world.dat', 'Checking...', 'Files: 3 / 8', '37.5%'], '37.5%'],
    ['a valid file', { file_name: 'a.dat', files_checked: 1, total_files: 3, status: 'valid' },
      ['a.dat', '✓ Valid', 'Files: 1 / 3', '33.3%'], `${(1 / 3) * 100}%`],
    ['an invalid file', { file_name: 'a.dat', files_checked: 2, total_files: 2, status: 'invalid' },
      ['a.dat', '✗ Invalid', 'Files: 2 / 2', '100.0%'], '100%'],
    ['a missing file', { file_name: 'b.dat', files_checked: 0, total_files: 0, status: 'missing' },
      ['b.dat', '✗ Missing', 'Files: 0 / 0', '0%'], '0%'],
    ['an unknown status', { file_name: 'b.dat', files_checked: 1, total_files: 4, status: 'weird' },
      ['b.dat', '', 'Files: 1 / 4', '25.0%'], '25%'],
  ])('shows %s', (_, payload, texts, width) => {
    const { container } = render(<VerificationPanel progress={verificationFromPayload(payload)} />);
    expect(panelTexts(container)).toEqual(texts);
    expect(barWidth(container)).toBe(width);
    expect(container.querySelector('.progress-bar-fill')).toHaveClass('progress-bar-fill-verify');
    expect(screen.getByRole('progressbar', { name: 'Verification progress' }))
      .toHaveAttribute('aria-valuenow', String(Math.floor(parseFloat(width))));
  });
});

describe('download panel', () => {
  const payload = (overrides) => ({
    current_files: [], total_downloaded_bytes: 0, total_bytes_to_download: 0,
    files_completed: 0, total_files: 0, aggregate_speed: 0, ...overrides,
  });

  it.each([
    ['zero totals', payload({}),
      ['DOWNLOADING...', '0.00 MB / 0.00 MB', 'Files: 0 / 0', '0%'], '0%'],
    ['a missing payload', null,
      ['DOWNLOADING...', '0.00 MB / 0.00 MB', 'Files: 0 / 0', '0%'], '0%'],
    ['one file with a speed',
      payload({ current_files: ['Tovrek.exe'], total_downloaded_bytes: MIB, total_bytes_to_download: 4 * MIB,
        total_files: 2, aggregate_speed: 1.26 * MIB }),
      ['Downloading 1 file...', '1.00 MB / 4.00 MB | 1.3 MB/s', 'Tovrek.exe', 'Files: 0 / 2', '25.0%'], '25%'],
    ['three files at speed 0',
      payload({ current_files: ['a', 'b', 'c'], total_downloaded_bytes: 1536 * 1024, total_bytes_to_download: 3 * MIB,
        files_completed: 4, total_files: 9 }),
      ['Downloading 3 files...', '1.50 MB / 3.00 MB', 'a, b, c', 'Files: 4 / 9', '50.0%'], '50%'],
    ['four files', payload({ current_files: ['a', 'b', 'c', 'd'], total_bytes_to_download: MIB }),
      ['Downloading 4 files...', '0.00 MB / 1.00 MB', 'a, b, c +1 more', 'Files: 0 / 0', '0.0%'], '0%'],
    ['five files', payload({ current_files: ['a', 'b', 'c', 'd', 'e'] }),
      ['Downloading 5 files...', '0.00 MB / 0.00 MB', 'a, b, c +2 more', 'Files: 0 / 0', '0%'], '0%'],
  ])('shows %s', (_, event, texts, width) => {
    const { container } = render(<DownloadPanel progress={downloadFromPayload(event)} />);
    expect(panelTexts(container)).toEqual(texts);
    expect(barWidth(container)).toBe(width);
    expect(container.querySelector('.progress-bar-fill')).not.toHaveClass('progress-bar-fill-verify');
  });
});

describe('download panel speed', () => {
  const event = (overrides) => downloadFromPayload({
    current_files: ['a.dat'], total_downloaded_bytes: MIB, total_bytes_to_download: 4 * MIB,
    files_completed: 0, total_files: 1, aggregate_speed: 3 * MIB, ...overrides,
  });

  it.each([
    ['the recent speed, not the average', { current_speed: 0.5 * MIB, idle_seconds: 0 }, false,
      ['Downloading 1 file...', '1.00 MB / 4.00 MB | 0.5 MB/s']],
    ['no speed once bytes stop', { current_speed: 0, idle_seconds: 2 }, false,
      ['Downloading 1 file...', '1.00 MB / 4.00 MB']],
    ['the wait after three idle seconds', { current_speed: 0, idle_seconds: 3 }, false,
      ['Downloading 1 file...', '1.00 MB / 4.00 MB | waiting for the server…']],
    ['the average from a native side without the recent speed', {}, false,
      ['Downloading 1 file...', '1.00 MB / 4.00 MB | 3.0 MB/s']],
    ['a pause, with a speed of 0 while the recent one still counts', { current_speed: 2 * MIB }, true,
      ['Paused', '1.00 MB / 4.00 MB | 0.0 MB/s']],
    ['a pause, not a wait, when both hold', { current_speed: 0, idle_seconds: 30 }, true,
      ['Paused', '1.00 MB / 4.00 MB | 0.0 MB/s']],
    ['a scan of the old copy, not a wait', { current_speed: 0, idle_seconds: 30, scanning_files: ['a.dat'] }, false,
      ['Scanning a.dat for unchanged parts…', '1.00 MB / 4.00 MB']],
  ])('shows %s', (_, overrides, paused, texts) => {
    const { container } = render(<DownloadPanel progress={event(overrides)} paused={paused} />);
    expect(panelTexts(container).slice(0, 2)).toEqual(texts);
    expect(container.querySelector('.progress-bar-fill').classList.contains('progress-bar-resting')).toBe(paused);
  });
});

describe('mini-game progress strip', () => {
  const stripPercent = () => document.querySelector('.mini-game-progress .progress-percent').textContent;
  const stripText = () => document.querySelector('.mini-game-progress .progress-text').textContent;
  const panelPercent = () => panelTexts(document).at(-1);

  async function startRun() {
    const bridge = installFakeBridge({ download_files: () => new Promise(() => {}) });
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    await user.click(scanButton());
    await waitFor(() => expect(document.querySelector('.mini-game-progress')).not.toBeNull());
    return bridge;
  }

  async function deliver(bridge, event, payload) {
    emit(bridge, event, payload);
    await nextFrame();
  }

  it('never goes backwards within a phase and starts from zero in the next', async () => {
    const bridge = await startRun();
    expect(stripText()).toBe('Verifying: ...');
    expect(stripPercent()).toBe('0.0%');

    await deliver(bridge, 'verification-progress', { file_name: 'a.dat', files_checked: 5, total_files: 10, status: 'valid' });
    expect(stripText()).toBe('Verifying: a.dat');
    expect(stripPercent()).toBe('50.0%');

    await deliver(bridge, 'verification-progress', { file_name: 'b.dat', files_checked: 3, total_files: 10, status: 'checking' });
    expect(stripPercent()).toBe('50.0%');
    await waitFor(() => expect(panelPercent()).toBe('30.0%'));

    emit(bridge, 'download-started', null);
    expect(stripText()).toBe('Downloading: 0 / 0 files');
    expect(stripPercent()).toBe('0.0%');

    const bytes = (downloaded, total) => ({
      current_files: ['a.dat'], total_downloaded_bytes: downloaded, total_bytes_to_download: total,
      files_completed: 1, total_files: 3, aggregate_speed: 10,
    });
    await deliver(bridge, 'download-progress', bytes(75, 100));
    expect(stripPercent()).toBe('75.0%');
    expect(stripText()).toBe('Downloading: 1 / 3 files');
    await deliver(bridge, 'download-progress', bytes(60, 100));
    expect(stripPercent()).toBe('75.0%');
    await waitFor(() => expect(panelPercent()).toBe('60.0%'));
    await deliver(bridge, 'download-progress', bytes(80, 0));
    expect(stripPercent()).toBe('75.0%');
    await waitFor(() => expect(panelPercent()).toBe('0%'));
  });

  it('renders a burst of events at most once per animation frame and shows the latest figures', async () => {
    const bridge = installFakeBridge({ download_files: () => new Promise(() => {}) });
    const user = userEvent.setup();
    let commits = 0;
    render(
      <StrictMode>
        <Profiler id="app" onRender={() => { commits += 1; }}>
          <App />
        </Profiler>
      </StrictMode>,
    );
    await waitFor(() => expect(scanButton()).toBeEnabled());
    await user.click(scanButton());
    await waitFor(() => expect(bridge.argsOf('download_files')).toHaveLength(1));
    emit(bridge, 'download-started', null);

    // Frames run only when the test says so; each event arrives in a task of its own.
    const frames = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
    const before = commits;
    for (let n = 1; n <= 200; n += 1) {
      await act(async () => bridge.emit('download-progress', {
        current_files: [`file${n}.dat`], total_downloaded_bytes: n * MIB, total_bytes_to_download: 1000 * MIB,
        files_completed: n, total_files: 1000, aggregate_speed: MIB,
      }));
    }
    expect(commits).toBe(before);

    act(() => frames.splice(0).forEach((callback) => callback(performance.now())));
    expect(commits - before).toBe(1);
    expect(screen.getByText('Downloading: 200 / 1000 files')).toBeInTheDocument();
    // The panel under the game catches up with the same latest figures at its own pace.
    expect(await screen.findByText('200.00 MB / 1000.00 MB | 1.0 MB/s')).toBeInTheDocument();
    expect(screen.getByText('file200.dat')).toBeInTheDocument();
  });

  it('lets both download bars shimmer while bytes arrive and rest a while after the last', async () => {
    const bridge = await startRun();
    const resting = () => [...document.querySelectorAll('.progress-bar-fill')]
      .map((bar) => bar.classList.contains('progress-bar-resting'));
    expect(resting()).toEqual([false, false]);

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    emit(bridge, 'download-started', null);
    expect(resting()).toEqual([true, true]);
    await deliver(bridge, 'download-progress', {
      current_files: ['a.dat'], total_downloaded_bytes: MIB, total_bytes_to_download: 10 * MIB,
      files_completed: 0, total_files: 1, aggregate_speed: MIB,
    });
    expect(resting()).toEqual([false, false]);
    act(() => vi.advanceTimersByTime(DOWNLOAD_REST_MS - 1));
    expect(resting()).toEqual([false, false]);
    act(() => vi.advanceTimersByTime(1));
    expect(resting()).toEqual([true, true]);
  });

  it('shows the panel the latest figures as soon as the player leaves the game', async () => {
    const bridge = await startRun();
    emit(bridge, 'download-started', null);
    const user = userEvent.setup();
    for (const mib of [1, 2, 3]) {
      await deliver(bridge, 'download-progress', {
        current_files: ['a.dat'], total_downloaded_bytes: mib * MIB, total_bytes_to_download: 10 * MIB,
        files_completed: 0, total_files: 1, aggregate_speed: 0,
      });
    }
    await user.keyboard('{Escape}');
    expect(document.querySelector('.mini-game-overlay')).toBeNull();
    expect(screen.getByText('3.00 MB / 10.00 MB')).toBeInTheDocument();
  });
});
