import { render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import DownloadPanel from './DownloadPanel.jsx';
import { downloadFromPayload } from './launcherState.js';
import { NO_TRACK, STEADY_MS, formatRemaining, secondsRemaining, trackRate } from './useTimeRemaining.js';

const MIB = 1024 * 1024;

// Readings one second apart, from 0 ms on.
function tracked(speeds, { moving = () => true } = {}) {
  return speeds.reduce((track, speed, i) => trackRate(track, { at: i * 1000, speed, moving: moving(i) }), NO_TRACK);
}

describe('a steady rate', () => {
  it.each([
    ['a rate held for the whole window', [2, 2, 2.2, 1.8, 2, 2], true],
    ['a rate not yet held long enough', [2, 2, 2, 2, 2], false],
    ['a rate that jumped within the window', [2, 2, 2, 6, 2, 2], false],
    // The jump shows at the third reading; the streak starts again there.
    ['a rate steady again for a window after a jump', [6, ...Array(7).fill(2)], true],
    ['a rate not yet steady for a window after a jump', [6, ...Array(6).fill(2)], false],
    ['no bytes', [0, 0, 0, 0, 0, 0, 0], false],
  ])('is found for %s', (_, speeds, steady) => {
    expect(tracked(speeds.map((mb) => mb * MIB)).steady).toBe(steady);
  });

  it('once found, holds through an uneven reading, and ends when bytes stop', () => {
    const shown = tracked([2, 2, 2, 2, 2, 2].map((mb) => mb * MIB));
    const uneven = trackRate(shown, { at: 6000, speed: 5 * MIB, moving: true });
    expect(uneven.steady).toBe(true);
    expect(trackRate(uneven, { at: 7000, speed: 2 * MIB, moving: false })).toBe(NO_TRACK);
  });

  it('gives the time left at the window\'s mean rate', () => {
    const track = tracked([1.5, 2.5, 1.5, 2.5, 1.5, 2.5, 1.5].map((mb) => mb * MIB));
    // The first reading has left the window: the mean of the last five seconds' is 2 MB/s.
    expect(secondsRemaining(track, 22 * MIB)).toBeCloseTo(11);
    expect(secondsRemaining(tracked([2 * MIB]), MIB)).toBeNull();
  });

  it.each([
    [0.2, '5 s left'], [12, '15 s left'], [59.5, '60 s left'], [61, '2 min left'], [3540, '59 min left'], [3599, '1 h 0 min left'],
    [3600, '1 h 0 min left'], [7500, '2 h 5 min left'],
  ])('reads %s seconds as %s', (seconds, text) => {
    expect(formatRemaining(seconds)).toBe(text);
  });
});

describe('the time remaining beside the speed', () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  const event = (downloaded, speed, overrides = {}) => downloadFromPayload({
    current_files: ['a.dat'], total_downloaded_bytes: downloaded * MIB, total_bytes_to_download: 100 * MIB,
    files_completed: 0, total_files: 1, aggregate_speed: speed * MIB, current_speed: speed * MIB,
    idle_seconds: 0, ...overrides,
  });
  const stats = (container) => container.querySelector('.download-stats').textContent;

  // One event a second, as the native side's heartbeat sends them at least.
  function play(readings, props = {}) {
    const view = render(<DownloadPanel progress={readings[0]} {...props} />);
    const texts = [stats(view.container)];
    for (const reading of readings.slice(1)) {
      vi.advanceTimersByTime(1000);
      view.rerender(<DownloadPanel progress={reading} {...props} />);
      texts.push(stats(view.container));
    }
    return texts;
  }

  it('appears once the rate has been steady for a while, and stays', () => {
    const seconds = STEADY_MS / 1000;
    const texts = play(Array.from({ length: seconds + 3 }, (_, i) => event(10 + 2 * i, 2)));
    expect(texts.slice(0, seconds)).toEqual(texts.slice(0, seconds).map((_, i) => `${(10 + 2 * i).toFixed(2)} MB / 100.00 MB | 2.0 MB/s`));
    expect(texts[seconds]).toBe('20.00 MB / 100.00 MB | 2.0 MB/s | 40 s left');
    expect(texts.at(-1)).toBe('24.00 MB / 100.00 MB | 2.0 MB/s | 40 s left');
  });

  it('does not appear while the rate swings', () => {
    const texts = play(Array.from({ length: 10 }, (_, i) => event(10 + i, i % 2 ? 4 : 1)));
    for (const text of texts) expect(text).not.toMatch(/left/);
  });

  it.each([
    ['bytes stopping', { current_speed: 0, idle_seconds: 1 }],
    ['a wait for the server', { idle_seconds: 5 }],
  ])('goes at %s and waits for a steady rate again', (_, change) => {
    const steady = Array.from({ length: 7 }, (_, i) => event(10 + 2 * i, 2));
    const texts = play([...steady, event(24, 2, change), event(26, 2), event(28, 2)]);
    expect(texts[6]).toMatch(/left$/);
    expect(texts.slice(7)).toEqual(texts.slice(7).map((text) => expect.not.stringMatching(/left/)));
  });
});
