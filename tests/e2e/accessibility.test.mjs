// The page for keyboard and screen-reader players in the real launcher: a mouse user's page stays
// as it was (pixel comparison with reference screenshots), and axe-core finds nothing serious on
// the main states.
import { after, before, describe, it } from 'node:test';
import { randomBytes } from 'node:crypto';
import { launchInFreshHome, startXvfb } from './support/harness.mjs';
import { startFileServer } from './support/file_server.mjs';
import { assertMatchesReference, assertNoSeriousAxeFinding } from './support/page_checks.mjs';

const waitForState = (session, wanted, timeoutMs = 30000) => session.waitForScript(
  `state ${wanted}`,
  `return document.querySelector('.launcher-container')?.dataset.appState === '${wanted}';`,
  timeoutMs,
);

// Every transition and finite animation has ended (the shimmer repeats forever and is left out).
const waitForStillPage = (session) => session.waitForScript('the page to stand still', `
  return document.getAnimations().every((a) =>
    a.effect?.getTiming().iterations === Infinity || a.playState !== 'running');`);

async function pressKey(session, key) {
  await session.command('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });
  await session.command('DELETE', '/actions');
}
const ESCAPE = '\uE00C';

// Where the page has something to show; the rest is the background picture.
const IDLE_REGIONS = [
  { name: 'idle-top', x: 0, y: 0, width: 1280, height: 80 },
  { name: 'idle-centre', x: 340, y: 360, width: 600, height: 360 },
];
const DIALOG_REGIONS = [{ name: 'dialog', x: 380, y: 160, width: 520, height: 400 }];

// The installation path lies in a scratch home whose name changes with every run: its box, whose
// width follows the text, is left out of the comparison.
const pathTextRects = (session) => session.execute(`
  return [...document.querySelectorAll('.install-path-value, .dialog-option-value')].map((element) => {
    const r = element.getBoundingClientRect();
    return { x: Math.floor(r.x) - 2, y: Math.floor(r.y) - 2, width: Math.ceil(r.width) + 4, height: Math.ceil(r.height) + 4 };
  });`);

async function assertPageAsBefore(session, screenshotName, regions) {
  const screenshot = await session.screenshot(screenshotName);
  assertMatchesReference(screenshot, regions, await pathTextRects(session));
}

async function waitForIdlePage(session) {
  await waitForState(session, 'idle');
  await session.waitForScript('the install button',
    "return !document.querySelectorAll('.bottom-buttons .action-button')[0].disabled;");
  await session.paintedScreenshot('a11y-starting');
}

async function openDialogByMouse(session) {
  await session.click('.bottom-buttons .action-button:nth-child(2)');
  await session.waitForScript('the dialog', "return Boolean(document.querySelector('.dialog-container'));");
  await waitForStillPage(session);
}

describe('accessibility', () => {
  let xvfb;
  before(async () => {
    xvfb = await startXvfb();
  });
  after(() => xvfb?.stop());

  it('shows a mouse user the page as it was: idle, the dialog, and idle again after it', async () => {
    const session = await launchInFreshHome({ display: xvfb.display });
    try {
      await waitForIdlePage(session);
      await waitForStillPage(session);
      await assertPageAsBefore(session, 'a11y-mouse-idle', IDLE_REGIONS);

      await openDialogByMouse(session);
      await assertPageAsBefore(session, 'a11y-mouse-dialog', DIALOG_REGIONS);

      // Focus goes back to the opener, which a mouse user must not see.
      await session.click('.dialog-button-primary');
      await session.waitForScript('the dialog to close', "return !document.querySelector('.dialog-container');");
      await waitForStillPage(session);
      await assertPageAsBefore(session, 'a11y-mouse-after-dialog', IDLE_REGIONS);
    } finally {
      await session.close();
    }
  });

  it('has no serious or critical axe finding when idle, with the dialog open, and during a run', async () => {
    // Slow enough that the run is still transferring while axe looks at it.
    const files = [
      { name: 'Tovrek.exe', bytes: Buffer.concat([Buffer.from('MZ'), randomBytes(4096)]) },
      { name: 'data/big.tre', bytes: randomBytes(24 * 1024 * 1024) },
    ];
    const server = await startFileServer(files, { bytesPerTick: 16 * 1024, tickMs: 40 });
    const session = await launchInFreshHome({
      display: xvfb.display,
      env: { DROVANTA_FILE_SERVER: server.address },
    });
    try {
      await waitForIdlePage(session);
      await assertNoSeriousAxeFinding(session, 'when idle');

      await openDialogByMouse(session);
      await assertNoSeriousAxeFinding(session, 'with the dialog open');
      await session.click('.dialog-close-button');
      await session.waitForScript('the dialog to close', "return !document.querySelector('.dialog-container');");

      await session.click('.bottom-buttons .action-button:nth-child(1)');
      await waitForState(session, 'downloading');
      await session.waitForScript('files in transfer',
        "return Boolean(document.querySelector('.download-container .download-file-list'));");
      await pressKey(session, ESCAPE);
      await session.waitForScript('the game to close', "return !document.querySelector('.mini-game-overlay');");
      await session.screenshot('a11y-run-panel');
      await assertNoSeriousAxeFinding(session, 'during a run with the download panel');
    } finally {
      await session.close();
      server.close();
    }
  });
});
