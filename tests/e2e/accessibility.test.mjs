// The page for keyboard and screen-reader players in the real launcher: a mouse user's page stays
// as it was (pixel comparison with reference screenshots), axe-core finds nothing serious on the
// main states, the keyboard reaches every control with a visible ring, and reduced motion holds.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, launchInFreshHome, startXvfb } from './support/harness.mjs';
import { startFileServer } from './support/file_server.mjs';
import {
  assertMatchesReference, assertNoSeriousAxeFinding, contrastRatio, pixelAt,
} from './support/page_checks.mjs';

const waitForState = (session, wanted, timeoutMs = 30000) => session.waitForScript(
  `state ${wanted}`,
  `return document.querySelector('.launcher-container')?.dataset.appState === '${wanted}';`,
  timeoutMs,
);

// Every transition and finite animation has ended (the shimmer repeats forever and is left out).
const waitForStillPage = (session) => session.waitForScript('the page to stand still', `
  return document.getAnimations().every((a) =>
    a.effect?.getTiming().iterations === Infinity || a.playState !== 'running');`);

async function pressKey(session, key, { shift = false } = {}) {
  const press = [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }];
  const keys = shift ? [{ type: 'keyDown', value: SHIFT }, ...press, { type: 'keyUp', value: SHIFT }] : press;
  await session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
  await session.command('DELETE', '/actions');
}
const [TAB, ENTER, ESCAPE, SHIFT, DOWN] = ['\uE004', '\uE007', '\uE00C', '\uE008', '\uE015'];

// Where the page has something to show; the rest is the background picture.
const IDLE_REGIONS = [
  { name: 'idle-top', x: 0, y: 0, width: 1280, height: 80 },
  { name: 'idle-centre', x: 340, y: 360, width: 600, height: 360 },
];
const DIALOG_REGIONS = [{ name: 'dialog', x: 380, y: 160, width: 520, height: 400 }];

// The launcher in a home whose path differs from run to run only in digits, which every font
// of the page draws equally wide: the path's box keeps its size, and only the text inside it,
// left out of the comparison, changes.
let homes = 0;
function launchInSameWidthHome(display) {
  homes += 1;
  const home = join(tmpdir(), `drovanta-e2e-a11y-${String(process.pid).padStart(8, '0')}-${homes}`);
  mkdirSync(join(home, '.local', 'share'), { recursive: true });
  process.once('exit', () => rmSync(home, { recursive: true, force: true }));
  return launch({ display, env: { HOME: home, XDG_DATA_HOME: join(home, '.local', 'share') } });
}
const pathTextRects = (session) => session.execute(`
  return [...document.querySelectorAll('.install-path-value, .dialog-option-value')].map((element) => {
    const r = element.getBoundingClientRect();
    return { x: Math.ceil(r.x) + 1, y: Math.ceil(r.y) + 1, width: Math.floor(r.width) - 2, height: Math.floor(r.height) - 2 };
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

// Slow enough that a run is still transferring while a test looks at it.
function startSlowFileServer() {
  const files = [
    { name: 'Tovrek.exe', bytes: Buffer.concat([Buffer.from('MZ'), randomBytes(4096)]) },
    { name: 'data/big.tre', bytes: randomBytes(24 * 1024 * 1024) },
    { name: 'data/more.tre', bytes: randomBytes(24 * 1024 * 1024) },
  ];
  return startFileServer(files, { bytesPerTick: 16 * 1024, tickMs: 40 });
}

// Starts a run and leaves the game with Escape while files are in transfer.
async function startRunAndLeaveGame(session) {
  await session.click('.bottom-buttons .action-button:nth-child(1)');
  await waitForState(session, 'downloading');
  await session.waitForScript('files in transfer',
    "return Boolean(document.querySelector('.download-container .download-file-list'));");
  await pressKey(session, ESCAPE);
  await session.waitForScript('the game to close', "return !document.querySelector('.mini-game-overlay');");
}

// The focused element: its class and whether it shows a focus ring.
const focused = (session) => session.execute(`
  const element = document.activeElement;
  return { className: element.className, ring: element.matches(':focus-visible')
    && getComputedStyle(element).outlineStyle !== 'none' };`);

// The ring round a focused control, as painted, is told apart from both the control and what
// lies around it by at least WCAG's 3:1 for parts of a control.
async function assertRingStandsOut(session, selector) {
  await waitForStillPage(session);
  const { left, middle, offset, width } = await session.execute(`
    const element = document.querySelector(arguments[0]);
    const r = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    return { left: Math.round(r.left), middle: Math.round(r.top + r.height / 2),
      offset: parseFloat(style.outlineOffset), width: parseFloat(style.outlineWidth) };`, [selector]);
  const screenshot = await session.screenshot('a11y-keyboard-ring');
  const ring = pixelAt(screenshot, left - offset - width / 2, middle);
  const control = pixelAt(screenshot, left + 2, middle);
  const around = pixelAt(screenshot, left - offset - width - 2, middle);
  for (const [name, colour] of [['control', control], ['surroundings', around]]) {
    const ratio = contrastRatio(ring, colour);
    assert.ok(ratio >= 3, `ring ${ring} against its ${name} ${colour}: ${ratio.toFixed(2)}:1`);
  }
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
    const session = await launchInSameWidthHome(xvfb.display);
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
    const server = await startSlowFileServer();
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

      await startRunAndLeaveGame(session);
      await session.screenshot('a11y-run-panel');
      await assertNoSeriousAxeFinding(session, 'during a run with the download panel');

      // The panel, listing the files in transfer, keeps clear of PLAY and the bottom buttons.
      const room = await session.execute(`
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        return { listing: Boolean(document.querySelector('.download-file-list')),
          belowPlay: box('.download-container').top - box('.play-button').bottom,
          aboveButtons: box('.bottom-buttons').top - box('.download-container').bottom };`);
      assert.equal(room.listing, true);
      assert.ok(room.belowPlay > 0 && room.aboveButtons > 0, JSON.stringify(room));

      // The game left with Escape comes back through the panel's Play button.
      await session.click('.download-container .game-return-button');
      await session.waitForScript('the game', "return Boolean(document.querySelector('.mini-game-overlay canvas'));");
    } finally {
      await session.close();
      server.close();
    }
  });

  it('walks the page and the dialog by keyboard with a visible focus ring', async () => {
    const session = await launchInFreshHome({ display: xvfb.display });
    try {
      await waitForIdlePage(session);
      // The links first, then the window's controls at the right; PLAY is disabled (nothing
      // installed yet) and passed over. Tab goes round from the last control to the first and
      // Shift+Tab back, every stop on a control with its ring.
      const round = ['nav-button', 'nav-button discord-button', 'nav-button', 'title-bar-button minimize-button',
        'title-bar-button close-button', 'action-button', 'action-button', 'action-button'];
      for (const expected of [...round, round[0]]) {
        await pressKey(session, TAB);
        assert.deepEqual(await focused(session), { className: expected, ring: true });
      }
      for (const expected of ['action-button', 'action-button']) {
        await pressKey(session, TAB, { shift: true });
        assert.deepEqual(await focused(session), { className: expected, ring: true });
      }
      assert.equal(await session.execute('return document.activeElement.textContent;'), 'INSTALL LOCATION');
      await pressKey(session, ENTER);
      await session.waitForScript('the dialog', "return Boolean(document.querySelector('.dialog-container'));");
      assert.deepEqual(await focused(session), { className: 'dialog-container', ring: false });
      for (const expected of ['dialog-close-button', 'dialog-button dialog-button-primary',
        'dialog-button dialog-button-secondary', 'dialog-close-button']) {
        await pressKey(session, TAB);
        assert.deepEqual(await focused(session), { className: expected, ring: true });
        if (expected.includes('primary')) await assertRingStandsOut(session, '.dialog-button-primary');
      }
      await pressKey(session, ESCAPE);
      await session.waitForScript('the dialog to close', "return !document.querySelector('.dialog-container');");
      assert.deepEqual(await focused(session), { className: 'action-button', ring: true });
    } finally {
      await session.close();
    }
  });

  it('works the speed limit\'s list from the keyboard during a run, in the page\'s colours', async () => {
    const server = await startSlowFileServer();
    const session = await launchInFreshHome({
      display: xvfb.display,
      env: { DROVANTA_FILE_SERVER: server.address },
    });
    try {
      await waitForIdlePage(session);
      await startRunAndLeaveGame(session);
      // Reached by Tab after Pause and Cancel.
      await session.execute("document.querySelector('.download-container .download-control-button').focus(); return true;");
      await pressKey(session, TAB);
      await pressKey(session, TAB);
      assert.deepEqual(await focused(session), { className: 'download-limit-select', ring: true });
      await pressKey(session, DOWN);
      const opened = await session.execute(`
        const box = document.activeElement;
        const list = document.getElementById(box.getAttribute('aria-controls'));
        return { expanded: box.getAttribute('aria-expanded'), visible: list.checkVisibility(),
          active: document.getElementById(box.getAttribute('aria-activedescendant'))?.textContent,
          background: getComputedStyle(list).backgroundColor };`);
      assert.deepEqual(opened, { expanded: 'true', visible: true, active: 'No speed limit', background: 'rgb(20, 10, 10)' });
      await assertNoSeriousAxeFinding(session, 'with the speed limit\'s list open');
      await session.screenshot('a11y-limit-list');
      await pressKey(session, DOWN);
      await pressKey(session, DOWN);
      await pressKey(session, ENTER);
      assert.deepEqual(await session.execute(`
        const box = document.activeElement;
        return [box.className, box.textContent, box.getAttribute('aria-expanded')];`),
      ['download-limit-select', 'Max 2 MB/s', 'false']);
    } finally {
      await session.close();
      server.close();
    }
  });

  it('stops the shimmer and the dialog\'s entrance when the desktop asks for less motion', async () => {
    // GTK's "no animations" setting is what WebKitGTK reports as prefers-reduced-motion.
    const config = mkdtempSync(join(tmpdir(), 'drovanta-e2e-gtk-'));
    mkdirSync(join(config, 'gtk-3.0'));
    writeFileSync(join(config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=0\n');
    const server = await startSlowFileServer();
    const session = await launchInFreshHome({
      display: xvfb.display,
      env: { DROVANTA_FILE_SERVER: server.address, XDG_CONFIG_HOME: config },
    });
    try {
      await waitForIdlePage(session);
      assert.equal(await session.execute("return matchMedia('(prefers-reduced-motion: reduce)').matches;"), true);
      await openDialogByMouse(session);
      assert.equal(await session.execute(
        "return getComputedStyle(document.querySelector('.dialog-container')).animationName;"), 'none');
      await session.click('.dialog-close-button');

      await startRunAndLeaveGame(session);
      assert.deepEqual(await session.execute(`
        const fill = document.querySelector('.download-container .progress-bar-fill');
        return [getComputedStyle(fill, '::after').display, getComputedStyle(fill).transitionDuration];`),
      ['none', '0s']);
      // The game is the player's own choice and still plays.
      await session.click('.download-container .game-return-button');
      await session.waitForScript('the game', "return Boolean(document.querySelector('.mini-game-overlay canvas'));");
    } finally {
      await session.close();
      server.close();
      rmSync(config, { recursive: true, force: true });
    }
  });
});
