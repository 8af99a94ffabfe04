// A game update in the real launcher, against a real local file server: after an install, the
// server publishes a new version of one file; the launcher's periodic check shows UPDATE with a line
// above the buttons, UPDATE fetches that file alone, and the page reads FULL SCAN again. Then a
// launcher started after a publication shows the update by itself (the time it takes is printed).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, makeHome, startXvfb } from './support/harness.mjs';
import { makeGameFiles, md5, startFileServer } from './support/file_server.mjs';

const MANIFEST_PATH = '/tre/required-files.json';

const waitForState = (session, wanted, timeoutMs = 30000) => session.waitForScript(
  `state ${wanted}`,
  `return document.querySelector('.launcher-container')?.dataset.appState === '${wanted}';`,
  timeoutMs,
);

// The first bottom button's text and the update line's (null without one).
const readPage = (session) => session.execute(`return {
  button: document.querySelector('.bottom-buttons .action-button').textContent,
  line: document.querySelector('.game-update-line')?.textContent ?? null,
};`);

const waitForUpdateLine = (session, timeoutMs) => session.waitForScript(
  'the update line',
  "return document.querySelector('.game-update-line') !== null;",
  timeoutMs,
);

function launchInHome({ display, home, env }) {
  return launch({ display, env: { HOME: home, XDG_DATA_HOME: join(home, '.local', 'share'), ...env } });
}

// The names in the launcher's last "Files to download:" list.
function lastDownloadList(stdout) {
  const lines = stdout.split('\n');
  const start = lines.lastIndexOf('Files to download:');
  if (start < 0) return null;
  const names = [];
  for (const line of lines.slice(start + 1)) {
    if (!line.startsWith('  - ')) break;
    names.push(line.slice(4));
  }
  return names;
}

const fileRequests = (requests) => requests.filter((r) => r.url.startsWith('/files/'));
const manifestRequests = (requests) => requests.filter((r) => r.url === MANIFEST_PATH);

describe('a game update', () => {
  let xvfb;
  before(async () => {
    xvfb = await startXvfb();
  });
  after(() => xvfb?.stop());

  it('shows UPDATE once the server publishes a change, fetches only that file, then reads FULL SCAN', async () => {
    const files = makeGameFiles();
    const server = await startFileServer(files);
    const home = makeHome();
    const installDir = join(home, 'Games', 'Drovanta');
    let session = await launchInHome({
      display: xvfb.display,
      home,
      env: { DROVANTA_FILE_SERVER: server.address, DROVANTA_UPDATE_CHECK_SECONDS: '1' },
    });
    try {
      await waitForState(session, 'idle');
      await session.click('.bottom-buttons .action-button:nth-child(2)');
      await session.waitForScript('the dialog', "return Boolean(document.querySelector('.dialog-container'));");
      await session.click('.dialog-button-primary');
      await session.waitForScript('the dialog to close', "return !document.querySelector('.dialog-container');");
      assert.equal(await session.text('.install-path-value'), installDir);
      await session.click('.bottom-buttons .action-button:nth-child(1)');
      await waitForState(session, 'ready', 60000);
      assert.deepEqual(await readPage(session), { button: 'FULL SCAN', line: null });

      // A new version of one file, of another size.
      const changed = 'data/textures.tre';
      const newBytes = randomBytes(1536 * 1024);
      server.publish(changed, newBytes);
      await waitForUpdateLine(session, 30000);
      assert.deepEqual(await readPage(session), { button: 'UPDATE', line: 'Update available: 1 file, 1.50 MB' });
      await session.screenshot('game-update-line');

      const beforeUpdate = server.requests.length;
      await session.click('.bottom-buttons .action-button:nth-child(1)');
      await waitForState(session, 'ready', 60000);
      assert.deepEqual(await readPage(session), { button: 'FULL SCAN', line: null });
      const duringUpdate = server.requests.slice(beforeUpdate);
      const fetched = [...new Set(fileRequests(duringUpdate).map((r) => r.url))];
      assert.deepEqual(fetched, [server.pathOf(changed)]);
      assert.deepEqual(lastDownloadList(session.output().stdout), [changed]);
      assert.equal(md5(readFileSync(join(installDir, 'data', 'textures.tre'))), md5(newBytes));

      // Two periodic checks after the run (the second starts once the first has told the page
      // whatever it found) leave the page as it is: nothing is pending.
      const afterRun = server.requests.length;
      const deadline = Date.now() + 30000;
      while (manifestRequests(server.requests.slice(afterRun)).filter((r) => r.status !== 0).length < 2) {
        assert.ok(Date.now() < deadline, 'no periodic check after the update');
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.deepEqual(await readPage(session), { button: 'FULL SCAN', line: null });
      // The unchanged manifest costs a 304 and no file.
      assert.ok(manifestRequests(server.requests.slice(afterRun)).every((r) => r.status === 304));
      assert.deepEqual(fileRequests(server.requests.slice(afterRun)), []);

      // Published while no launcher runs: the next one shows it from its own start-up check.
      // Closed by the player, so the launcher ends as it normally does.
      await session.execute('window.drovanta.window.close(); return true;').catch(() => {});
      assert.equal(await session.waitForExit(15000), 0);
      await session.close();
      session = null;
      server.publish('data/maps/zone 1.map', randomBytes(300 * 1024));
      const startedAt = Date.now();
      session = await launchInHome({ display: xvfb.display, home, env: { DROVANTA_FILE_SERVER: server.address } });
      await waitForUpdateLine(session, 30000);
      const seenAt = Date.now();
      const pageTime = await session.execute('return performance.now();');
      assert.deepEqual(await readPage(session), { button: 'UPDATE', line: 'Update available: 1 file, 0.29 MB' });
      console.log(`start-up to the update line: ${seenAt - startedAt} ms from the launcher's start `
        + `(WebDriver included), ${Math.round(pageTime)} ms from the page's own start`);
    } finally {
      await session?.close();
      server.close();
    }
  });
});
