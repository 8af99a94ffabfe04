import { useState } from 'react';

// The rate must have held this long, every figure within STEADY_SPREAD of the window's mean,
// before a time remaining is shown; once shown it stays until bytes stop.
export const STEADY_MS = 5000;
export const STEADY_SPREAD = 0.5;

export const NO_TRACK = Object.freeze({ since: null, samples: [], steady: false });

// Adds one reading of the speed. `moving`: bytes are arriving (not paused, waiting or scanning).
export function trackRate(track, { at, speed, moving }) {
  if (!moving || !(speed > 0)) return NO_TRACK;
  const since = track.since ?? at;
  const samples = [...track.samples, { at, speed }].filter((sample) => at - sample.at <= STEADY_MS);
  if (track.steady) return { since, samples, steady: true };
  const mean = samples.reduce((sum, sample) => sum + sample.speed, 0) / samples.length;
  const even = samples.every((sample) => Math.abs(sample.speed - mean) <= mean * STEADY_SPREAD);
  // A streak that is not even starts again from its latest reading.
  if (!even) return { since: at, samples: [{ at, speed }], steady: false };
  return { since, samples, steady: at - since >= STEADY_MS };
}

// Seconds left at the window's mean rate, or null while the rate is not steady.
export function secondsRemaining(track, remainingBytes) {
  if (!track.steady || track.samples.length === 0) return null;
  const mean = track.samples.reduce((sum, sample) => sum + sample.speed, 0) / track.samples.length;
  return Math.max(remainingBytes, 0) / mean;
}

// Rounded so the figure changes seldom: 5 s steps under a minute, whole minutes under an hour.
export function formatRemaining(seconds) {
  if (seconds < 60) return `${Math.max(5, Math.ceil(seconds / 5) * 5)} s left`;
  const minutes = Math.ceil(seconds / 60);
  if (minutes < 60) return `${minutes} min left`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min left`;
}

// The time left of a download, as text, or '' until its rate has been steady a while.
// `progress`: the download figures; each new one is a reading. `moving`: bytes are arriving.
export function useTimeRemaining(progress, moving) {
  const [seen, setSeen] = useState(null);
  const [track, setTrack] = useState(NO_TRACK);
  if (progress !== seen) {
    setSeen(progress);
    const reading = { at: Date.now(), speed: progress.currentSpeed, moving };
    setTrack((previous) => trackRate(previous, reading));
  }
  const seconds = secondsRemaining(track, progress.totalBytesToDownload - progress.totalDownloadedBytes);
  return seconds === null ? '' : formatRemaining(seconds);
}
