import { act, waitFor } from '@testing-library/react';
import { expect, vi } from 'vitest';

export const CACHED_DIR = '/home/player/Games/Tovrek';
export const DEFAULT_DIR = '/home/player/Games/Drovanta';

export const MANIFEST = [
  { name: 'Tovrek.exe', url: 'http://files.test/Tovrek.exe', md5: 'a'.repeat(32), size: 1073741824 },
  { name: 'data/world.dat', url: 'http://files.test/data/world.dat', md5: 'b'.repeat(32), size: 536870912 },
];

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A command handler that rejects the way the shell does: with the message string itself.
export function failWith(message) {
  return () => Promise.reject(message);
}

export function baseHandlers() {
  return {
    get_launcher_config: () => ({ install_directory: CACHED_DIR }),
    get_default_install_directory: () => DEFAULT_DIR,
    check_game_installed: () => false,
    save_install_directory: () => null,
    select_install_directory: () => null,
    fetch_manifest: () => MANIFEST,
    check_for_update: () => ({ files: 0, bytes: 0, manifest: [] }),
    download_files: () => null,
    get_install_state: () => ({ unfinished: false }),
    pause_download: () => null,
    resume_download: () => null,
    cancel_download: () => null,
    set_download_speed_limit: () => null,
    launch_game: () => null,
    launch_settings: () => null,
    open_url: () => null,
    get_launcher_update: () => ({ state: 'none' }),
    restart_to_update: () => null,
    open_launcher_page: () => null,
  };
}

// Installs a fake window.drovanta. Handlers take the argument object and return the result,
// a promise, or a rejected promise carrying the error string.
export function installFakeBridge(overrides = {}) {
  const handlers = { ...baseHandlers(), ...overrides };
  const listeners = new Map();
  const invoke = vi.fn(async (command, args) => {
    const handler = handlers[command];
    if (!handler) throw `Command ${command} not found`;
    return handler(args);
  });
  const listen = vi.fn((event, callback) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(callback);
    return () => listeners.get(event).delete(callback);
  });
  const windowOps = { minimize: vi.fn(async () => null), close: vi.fn(async () => null) };
  window.drovanta = { invoke, listen, window: windowOps };
  const unanswered = () => [invoke, windowOps.minimize, windowOps.close]
    .some((call) => call.mock.settledResults.some((result) => result.type === 'incomplete'));

  return {
    invoke,
    listen,
    window: windowOps,
    argsOf: (command) => invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args),
    emit(event, payload) {
      for (const callback of listeners.get(event) ?? []) callback(payload);
    },
    // Waits until every call the page made has been answered and the page has acted on the
    // answers, calls it made in turn included. Not for calls a test keeps waiting on purpose.
    async settled() {
      do {
        await waitFor(() => expect(unanswered()).toBe(false));
        // One turn of the event loop: the page's work after each answer runs in microtasks.
        await act(() => new Promise((resolve) => { setTimeout(resolve, 0); }));
      } while (unanswered());
    },
  };
}

// Progress reaches the screen on the next animation frame.
export async function nextFrame() {
  await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}

export function emit(bridge, event, payload) {
  act(() => bridge.emit(event, payload));
}

export function loggedLines(spy) {
  return spy.mock.calls.map((args) => args[0]);
}
