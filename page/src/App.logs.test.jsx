import { act, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { CACHED_DIR, DEFAULT_DIR, deferred, failWith, installFakeBridge } from './test/fakeBridge.js';
import { button, renderStartedApp, scanButton } from './test/renderApp.jsx';

// The page's console lines, each flow's in order. The other tests of the page follow its state and
// never its log text; the text is checked here alone.

const CUSTOM_DIR = '/mnt/games/Drovanta';
const slowManifest = deferred();

const RUN_START = [
  ['=== FULL SCAN/INSTALL STARTED ==='],
  ['Starting installation...'],
  [`Install directory: ${CACHED_DIR}`],
  ['=== FETCHING MANIFEST ==='],
];
const MANIFEST_LOADED = [
  ['✓ Manifest loaded: 2 files'],
  ['Total size: 1.50 GB'],
  ['=== VERIFYING FILES ==='],
  [`Install directory: ${CACHED_DIR}`],
  ['Files to verify: 2'],
];
const failureDetails = (type, error, stack) => [
  ['Error type:', type],
  ['Error details:', error],
  ['Error stack:', stack],
];
const runFailed = (error) => [
  ['❌ CRITICAL ERROR in handleFullScanOrInstall:'],
  ['Error details:', error],
];

async function click(user, name) {
  await user.click(button(name));
}

async function chooseInDialog(user, choice) {
  await click(user, 'INSTALL LOCATION');
  await user.click(await screen.findByRole('button', { name: choice }));
}

describe('console lines', () => {
  it.each([
    {
      flow: 'start-up with the cached directory',
      handlers: { check_game_installed: () => true },
      log: [
        ['=== Initializing Application ==='],
        ['Already initialized, skipping duplicate initialization'],
        ['Loaded config:', { install_directory: CACHED_DIR }],
        ['Using cached install directory:', CACHED_DIR],
        [`Game is installed in ${CACHED_DIR}`],
      ],
    },
    {
      flow: 'start-up with the default directory',
      handlers: { get_launcher_config: () => ({}) },
      log: [
        ['=== Initializing Application ==='],
        ['Already initialized, skipping duplicate initialization'],
        ['Loaded config:', {}],
        ['Using default install directory:', DEFAULT_DIR],
        [`Game is not installed in ${DEFAULT_DIR}`],
      ],
    },
    {
      flow: 'start-up without a readable configuration',
      handlers: { get_launcher_config: failWith('settings unreadable') },
      log: [['=== Initializing Application ==='], ['Already initialized, skipping duplicate initialization']],
      error: [['Error initializing application:', 'settings unreadable']],
    },
    {
      flow: 'start-up with a failing installation check',
      handlers: { check_game_installed: failWith('bad argument') },
      log: [
        ['=== Initializing Application ==='],
        ['Already initialized, skipping duplicate initialization'],
        ['Loaded config:', { install_directory: CACHED_DIR }],
        ['Using cached install directory:', CACHED_DIR],
      ],
      error: [['Error checking game installation:', 'bad argument']],
    },
  ])('$flow', async ({ handlers, log, error = [] }) => {
    const bridge = installFakeBridge(handlers);
    await renderStartedApp(bridge);
    expect(console.log.mock.calls).toEqual(log);
    expect(console.error.mock.calls).toEqual(error);
  });

  it.each([
    {
      flow: 'an installation',
      handlers: {},
      steps: (user) => user.click(scanButton()),
      log: [...RUN_START, ...MANIFEST_LOADED, ['✓ All files downloaded successfully!'],
        [`Game is not installed in ${CACHED_DIR}`]],
    },
    {
      flow: 'a full scan',
      handlers: { check_game_installed: () => true },
      steps: (user) => user.click(scanButton()),
      log: [RUN_START[0], ['Starting full scan...'], ...RUN_START.slice(2), ...MANIFEST_LOADED,
        ['✓ All files downloaded successfully!'], [`Game is installed in ${CACHED_DIR}`]],
    },
    {
      flow: 'a failed manifest',
      handlers: { fetch_manifest: failWith('HTTP 500') },
      steps: (user) => user.click(scanButton()),
      log: RUN_START,
      error: [['❌ CRITICAL ERROR fetching manifest:'], ...failureDetails('string', 'HTTP 500', 'No stack trace'),
        ...runFailed('HTTP 500')],
    },
    {
      flow: 'a malformed manifest',
      handlers: { fetch_manifest: () => null },
      steps: (user) => user.click(scanButton()),
      log: RUN_START,
      error: [['❌ CRITICAL ERROR fetching manifest:'],
        ...failureDetails('object', expect.any(TypeError), expect.stringContaining('TypeError')),
        ...runFailed(expect.any(TypeError))],
    },
    {
      flow: 'a failed download',
      handlers: { download_files: failWith('disk full') },
      steps: (user) => user.click(scanButton()),
      log: [...RUN_START, ...MANIFEST_LOADED],
      error: [['❌ CRITICAL ERROR downloading files:'], ...failureDetails('string', 'disk full', 'No stack trace'),
        ...runFailed('disk full')],
    },
    {
      flow: 'a cancelled download', // the player's choice, not a failure
      handlers: { download_files: failWith('Download cancelled') },
      steps: (user) => user.click(scanButton()),
      log: [...RUN_START, ...MANIFEST_LOADED, ['Download cancelled']],
    },
    {
      flow: 'a second press while the manifest is coming',
      handlers: { fetch_manifest: () => slowManifest.promise },
      steps: async (user) => {
        await user.click(scanButton());
        await user.click(scanButton());
        await act(async () => slowManifest.resolve([]));
      },
      log: [...RUN_START, ['A scan or installation is already running - please wait'],
        ['✓ Manifest loaded: 0 files'], ['Total size: 0.00 GB'], ['=== VERIFYING FILES ==='],
        [`Install directory: ${CACHED_DIR}`], ['Files to verify: 0'], ['✓ All files downloaded successfully!'],
        [`Game is not installed in ${CACHED_DIR}`]],
    },
    {
      flow: 'PLAY',
      handlers: { check_game_installed: () => true },
      steps: (user) => click(user, 'PLAY'),
      log: [['Launched Tovrek.exe']],
    },
    {
      flow: 'a failed PLAY',
      handlers: { check_game_installed: () => true, launch_game: failWith('Permission denied') },
      steps: (user) => click(user, 'PLAY'),
      error: [['Error launching game:', 'Permission denied']],
    },
    {
      flow: 'SETTINGS',
      handlers: {},
      steps: (user) => click(user, 'SETTINGS'),
      log: [['Launched Tovrek_Setup.exe']],
    },
    {
      flow: 'a failed SETTINGS',
      handlers: { launch_settings: failWith('Exec format error') },
      steps: (user) => click(user, 'SETTINGS'),
      error: [['Error launching settings:', 'Exec format error']],
    },
    {
      flow: 'SETTINGS without a directory',
      handlers: { get_launcher_config: failWith('unreadable') },
      steps: (user) => click(user, 'SETTINGS'),
      error: [['No install directory set']],
    },
    {
      flow: 'Use Default',
      handlers: {},
      steps: (user) => chooseInDialog(user, 'Use Default'),
      log: [['Using default install directory:', DEFAULT_DIR], ['Install directory cached'],
        [`Game is not installed in ${DEFAULT_DIR}`]],
    },
    {
      flow: 'Use Default with a failing save',
      handlers: { save_install_directory: failWith('read-only') },
      steps: (user) => chooseInDialog(user, 'Use Default'),
      log: [['Using default install directory:', DEFAULT_DIR], [`Game is not installed in ${DEFAULT_DIR}`]],
      error: [['Error setting default directory:', 'read-only']],
    },
    {
      flow: 'Choose Custom',
      handlers: { select_install_directory: () => CUSTOM_DIR },
      steps: (user) => chooseInDialog(user, 'Choose Custom'),
      log: [['Install directory selected:', CUSTOM_DIR], ['Install directory cached'],
        [`Game is not installed in ${CUSTOM_DIR}`]],
    },
    {
      flow: 'a cancelled picker',
      handlers: {},
      steps: (user) => chooseInDialog(user, 'Choose Custom'),
      log: [['Directory selection cancelled']],
    },
    {
      flow: 'a refused folder',
      handlers: { select_install_directory: failWith('Cannot install to Program Files') },
      steps: (user) => chooseInDialog(user, 'Choose Custom'),
      error: [['Error selecting install directory:', 'Cannot install to Program Files']],
    },
    {
      flow: 'an unreadable default directory',
      handlers: { get_default_install_directory: failWith('no home directory') },
      steps: (user) => click(user, 'INSTALL LOCATION'),
      error: [['Error getting default directory:', 'no home directory']],
    },
  ])('$flow', async ({ handlers, steps, log = [], error = [] }) => {
    const bridge = installFakeBridge(handlers);
    const user = userEvent.setup();
    await renderStartedApp(bridge);
    vi.mocked(console.log).mockClear();
    vi.mocked(console.error).mockClear();

    await steps(user);
    await bridge.settled();

    expect(console.log.mock.calls).toEqual(log);
    expect(console.error.mock.calls).toEqual(error);
  });
});
