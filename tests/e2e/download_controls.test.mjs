// Pause, resume and cancel through the page's own buttons in the real launcher, against a real
// local file server slow enough to be caught mid-file; then a new run that finishes.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchInFreshHome, startXvfb, xWindows } from './support/harness.mjs';
import { md5, startFileServer } from './support/file_server.mjs';

// 24 MiB at about 1.6 MB/s: some fifteen seconds of transfer, of which the controls use a few.
const files = [
  { name: 'Tovrek.exe', bytes: Buffer.concat([Buffer.from('MZ'), randomBytes(4096)]) },
  { name: 'data/big.tre', bytes: randomBytes(24 * 1024 * 1024) },
];

const waitForState = (session, wanted, timeoutMs = 30000) => session.waitForScript(
  `state ${wanted}`,
  `return document.querySelector('.launcher-container')?.dataset.appState === '${wanted}';`,
  timeoutMs,
);

// The latest download-progress payload the page was sent.
const lastProgress = (session) => session.execute('return window.e2eProgress;');

async function waitForProgress(session, what, check, timeoutMs = 30000) {
  await session.waitForScript(what, `const p = window.e2eProgress; return Boolean(p && (${check}));`, timeoutMs);
  return lastProgress(session);
}

const launcherWindows = (display) =>
  xWindows(display).split('\n').filter((line) => line.includes('"Drovanta Launcher"')).length;

const stripButton = (label) =>
  `//div[contains(@class,'mini-game-progress')]//button[normalize-space(.)='${label}']`;

describe('download controls', () => {
  let xvfb;
  before(async () => {
    xvfb = await startXvfb();
  });
  after(() => xvfb?.stop());

  it('pauses, resumes and cancels a run without a failure box, and a new run finishes', async () => {
    const server = await startFileServer(files, { bytesPerTick: 64 * 1024, tickMs: 40 });
    const session = await launchInFreshHome({
      display: xvfb.display,
      env: { DROVANTA_FILE_SERVER: server.address },
    });
    const clickStrip = async (label) => {
      const found = await session.command('POST', '/element', { using: 'xpath', value: stripButton(label) });
      await session.command('POST', `/element/${Object.values(found)[0]}/click`, {});
    };
    try {
      await waitForState(session, 'idle');
      await session.waitForScript('the install button', "return !document.querySelectorAll('.bottom-buttons .action-button')[0].disabled;");
      const installDir = await session.text('.install-path-value');
      // Every payload the page is sent, and every box it asks for, as the page sees them.
      await session.execute(`
        window.e2eProgress = null;
        window.drovanta.listen('download-progress', (payload) => { window.e2eProgress = payload; });
        window.e2eAlerts = [];
        const shown = window.alert;
        window.alert = (text) => { window.e2eAlerts.push(String(text)); shown(text); };
        return true;`);
      const windowsBefore = launcherWindows(xvfb.display);

      await session.click('.bottom-buttons .action-button:nth-child(1)');
      await waitForState(session, 'downloading');
      await waitForProgress(session, 'the first bytes', 'p.total_downloaded_bytes > 0 && p.current_speed > 0');

      // Pressed under the game, which goes on.
      await clickStrip('Pause');
      await session.waitForScript('the page to show the pause',
        "return document.querySelector('.mini-game-progress .progress-text')?.textContent.startsWith('Paused');");
      assert.equal(await session.execute("return Boolean(document.querySelector('.mini-game-overlay canvas'));"), true);
      // Seconds without a byte by the native side's own count; the bytes stand where they stood.
      const stopped = await waitForProgress(session, 'the transfer to stop', 'p.paused && p.idle_seconds >= 1');
      const still = await waitForProgress(session, 'a longer pause', 'p.paused && p.idle_seconds >= 4');
      assert.equal(still.total_downloaded_bytes, stopped.total_downloaded_bytes);
      assert.ok(still.total_downloaded_bytes < still.total_bytes_to_download);
      // A pause is no wait for the server, however long it lasts.
      await session.waitForScript('the panel to follow',
        "return document.querySelector('.download-container .download-label')?.textContent === 'Paused';");
      const stats = await session.text('.download-container .download-stats');
      assert.match(stats, /\| 0\.0 MB\/s$/);
      await session.screenshot('download-controls-paused');

      // A limit far above the server's pace, chosen in the list under the game, is saved. The
      // list is the page's own, in its dark colours, not the system's light popup.
      await session.click('.mini-game-progress .download-limit-select');
      await session.waitForScript('the list to open',
        "return document.querySelector('.mini-game-progress [role=listbox]')?.checkVisibility() === true;");
      const look = await session.execute(`
        const list = document.querySelector('.mini-game-progress [role=listbox]');
        const r = list.getBoundingClientRect();
        return { background: getComputedStyle(list).backgroundColor, inWindow: r.top >= 0 && r.bottom <= innerHeight,
          options: [...list.querySelectorAll('[role=option]')].map((o) => o.textContent) };`);
      assert.deepEqual(look, {
        background: 'rgb(20, 10, 10)', inWindow: true,
        options: ['No speed limit', 'Max 1 MB/s', 'Max 2 MB/s', 'Max 5 MB/s', 'Max 10 MB/s', 'Max 20 MB/s', 'Max 50 MB/s'],
      });
      await session.screenshot('download-controls-limit-list');
      const option = await session.command('POST', '/element', {
        using: 'xpath', value: "//div[contains(@class,'mini-game-progress')]//li[@role='option'][.='Max 50 MB/s']",
      });
      await session.command('POST', `/element/${Object.values(option)[0]}/click`, {});
      const configFile = join(session.home, '.local/share/com.admin.DrovantaLauncher/launcher_config.json');
      const savedLimit = () => (existsSync(configFile)
        ? JSON.parse(readFileSync(configFile, 'utf8')).download_speed_limit : undefined);
      for (let i = 0; i < 150 && savedLimit() !== 50 * 1024 * 1024; i += 1) await sleep(100);
      assert.equal(savedLimit(), 50 * 1024 * 1024);
      assert.equal(await session.text('.mini-game-progress .download-limit-select'), 'Max 50 MB/s');
      assert.equal(await session.execute(
        "return document.querySelector('.mini-game-progress [role=listbox]').checkVisibility();"), false);

      await clickStrip('Resume');
      await waitForProgress(session, 'bytes after the resume',
        `!p.paused && p.total_downloaded_bytes > ${still.total_downloaded_bytes}`);
      assert.match(await session.text('.mini-game-progress .progress-text'), /^Downloading: /);

      await clickStrip('Cancel');
      await waitForState(session, 'error');
      await session.waitForScript('the first button', "return !document.querySelectorAll('.bottom-buttons .action-button')[0].disabled;");
      assert.deepEqual(await session.execute('return window.e2eAlerts;'), []);
      assert.equal(launcherWindows(xvfb.display), windowsBefore, 'a message box appeared');
      assert.equal(await session.execute("return Boolean(document.querySelector('.mini-game-overlay'));"), false);
      // The run began there and never completed.
      await session.waitForScript('the unfinished install',
        "return document.querySelector('.bottom-buttons .action-button').textContent === 'CONTINUE INSTALL';");
      assert.equal(await session.execute("return document.querySelector('.play-button').disabled;"), true);
      await sleep(500);  // let the button fade in
      await session.screenshot('download-controls-cancelled');

      await session.click('.bottom-buttons .action-button:nth-child(1)');
      await waitForState(session, 'ready', 120000);
      assert.deepEqual(await session.execute('return window.e2eAlerts;'), []);
      assert.equal(await session.text('.bottom-buttons .action-button:nth-child(1)'), 'FULL SCAN');
      assert.equal(await session.execute("return document.querySelector('.play-button').disabled;"), false);
      for (const file of files) {
        const onDisk = readFileSync(join(installDir, ...file.name.split('/')));
        assert.equal(md5(onDisk), md5(file.bytes), file.name);
      }
    } finally {
      await session.close();
      server.close();
    }
  });
});
