// The launcher page in the real launcher, against a real local file server: choosing the
// default location, where the folder picker opens, installing, the mini-game during the run, and a
// manifest failure.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchInFreshHome, pngIsBlank, startXvfb, xWindows } from './support/harness.mjs';
import { makeGameFiles, md5, startFileServer } from './support/file_server.mjs';

const stateOf = (session) =>
  session.execute("return document.querySelector('.launcher-container')?.dataset.appState ?? null;");

async function waitForState(session, wanted, timeoutMs = 30000) {
  await session.waitForScript(
    `state ${wanted}`,
    `return document.querySelector('.launcher-container')?.dataset.appState === '${wanted}';`,
    timeoutMs,
  );
}

const buttonText = (session, index) =>
  session.execute(`return document.querySelectorAll('.bottom-buttons .action-button')[${index}].textContent;`);

describe('launcher page', () => {
  let xvfb;
  before(async () => {
    xvfb = await startXvfb();
  });
  after(() => xvfb?.stop());

  it('installs a fresh game into the default location, with the mini-game during the run', async () => {
    const files = makeGameFiles();
    const server = await startFileServer(files);
    const session = await launchInFreshHome({
      display: xvfb.display,
      env: { DROVANTA_FILE_SERVER: server.address },
    });
    const { home } = session;
    try {
      await waitForState(session, 'idle');
      await session.waitForScript('the install button', "return !document.querySelectorAll('.bottom-buttons .action-button')[0].disabled;");
      assert.equal(await buttonText(session, 0), 'INSTALL');
      await session.paintedScreenshot('page-main');

      await session.click('.bottom-buttons .action-button:nth-child(2)');
      await session.waitForScript('the dialog', "return Boolean(document.querySelector('.dialog-container'));");
      const defaultPath = await session.text('.dialog-option-value');
      assert.equal(defaultPath, join(home, 'Games', 'Drovanta'));
      await new Promise((resolve) => setTimeout(resolve, 500));  // let it fade in
      assert.equal(pngIsBlank(await session.screenshot('page-install-location-dialog')), false);
      await session.click('.dialog-button-primary');
      await session.waitForScript('the dialog to close', "return !document.querySelector('.dialog-container');");
      assert.equal(await session.text('.install-path-value'), defaultPath);

      // Watch for the game overlay from before the press, so a short phase cannot be missed.
      await session.execute(`
        window.e2eSawGame = false;
        new MutationObserver(() => {
          if (document.querySelector('.mini-game-overlay canvas')) window.e2eSawGame = true;
        }).observe(document.body, { subtree: true, childList: true });
        return true;`);
      await session.click('.bottom-buttons .action-button:nth-child(1)');
      await waitForState(session, 'downloading');
      assert.equal(await session.execute("return Boolean(document.querySelector('.mini-game-overlay'));"), true);
      await new Promise((resolve) => setTimeout(resolve, 400));
      await session.screenshot('page-space-defender');

      await waitForState(session, 'ready', 60000);
      assert.equal(await session.execute('return window.e2eSawGame;'), true);
      assert.equal(await session.execute("return Boolean(document.querySelector('.mini-game-overlay'));"), false);
      assert.equal(await buttonText(session, 0), 'FULL SCAN');
      assert.equal(await session.execute("return document.querySelector('.play-button').disabled;"), false);

      for (const file of files) {
        const onDisk = readFileSync(join(defaultPath, ...file.name.split(/[\\/]/)));
        assert.equal(md5(onDisk), md5(file.bytes), file.name);
      }
      const saved = JSON.parse(readFileSync(join(home, '.local/share/com.admin.DrovantaLauncher/launcher_config.json'), 'utf8'));
      assert.equal(saved.install_directory, defaultPath);
    } finally {
      await session.close();
      server.close();
    }
  });

  it('opens the folder picker in the current installation folder, else in the home folder', async () => {
    const session = await launchInFreshHome({ display: xvfb.display });
    const { home } = session;
    const env = { ...process.env, DISPLAY: xvfb.display };
    // Select without choosing anything answers the folder the picker shows; on GTK's "Recent"
    // view it is greyed out and nothing answers.
    const pickWithoutChoosing = async () => {
      await session.execute(`
        window.e2ePick = undefined;
        window.drovanta.invoke('select_install_directory').then(
          (value) => { window.e2ePick = { ok: true, value }; },
          (error) => { window.e2ePick = { ok: false, error: String(error) }; });
        return true;`);
      let picker = '';
      for (let i = 0; i < 150 && picker === ''; i += 1) {
        try {
          picker = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Select Game Installation Directory'], { env })
            .toString().trim().split('\n')[0];
        } catch {
          await new Promise((resolve) => setTimeout(resolve, 100));  // none yet
        }
      }
      assert.notEqual(picker, '', 'no folder picker appeared');
      await new Promise((resolve) => setTimeout(resolve, 500));  // let it settle on its folder
      execFileSync('xdotool', ['windowfocus', '--sync', picker, 'key', '--clearmodifiers', 'alt+s'], { env });
      try {
        await session.waitForScript('the picker to answer', 'return window.e2ePick !== undefined;', 5000);
      } catch (error) {
        execFileSync('xdotool', ['windowfocus', '--sync', picker, 'key', '--clearmodifiers', 'Escape'], { env });
        throw error;
      }
      return session.execute('return window.e2ePick;');
    };
    try {
      await waitForState(session, 'idle');
      // Nothing saved, and the default folder does not exist: the home folder.
      assert.deepEqual(await pickWithoutChoosing(), { ok: true, value: home });

      const chosen = join(home, 'Spiele \u00dc');
      mkdirSync(chosen);
      const saved = await session.settle(`return window.drovanta.invoke('save_install_directory', { installDir: ${JSON.stringify(chosen)} });`);
      assert.equal(saved.ok, true);
      assert.deepEqual(await pickWithoutChoosing(), { ok: true, value: chosen });
    } finally {
      await session.close();
    }
  });

  it('shows the manifest failure in a message box and ends in the error state', async () => {
    const server = await startFileServer(makeGameFiles(), { manifestStatus: 503 });
    // A 503 is waited out for minutes; a short patience lets the failure show within the test.
    const session = await launchInFreshHome({
      display: xvfb.display,
      env: { DROVANTA_FILE_SERVER: server.address, DROVANTA_RETRY_PATIENCE_SECONDS: '3' },
    });
    try {
      await waitForState(session, 'idle');
      await session.waitForScript('the install button', "return !document.querySelectorAll('.bottom-buttons .action-button')[0].disabled;");
      const windowsBefore = xWindows(xvfb.display).split('\n').filter((l) => l.includes('"Drovanta Launcher"')).length;
      await session.click('.bottom-buttons .action-button:nth-child(1)');
      await waitForState(session, 'error');
      let windowsAfter = 0;
      for (let i = 0; i < 50 && windowsAfter <= windowsBefore; i += 1) {
        windowsAfter = xWindows(xvfb.display).split('\n').filter((l) => l.includes('"Drovanta Launcher"')).length;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.ok(windowsAfter > windowsBefore, 'no message box appeared');
      await session.screenshot('page-manifest-failure');
      const { stderr } = session.output();
      assert.match(stderr, /ERROR: Server returned error: 503 Service Unavailable - Service Unavailable/);
    } finally {
      await session.close();
      server.close();
    }
  });
});
