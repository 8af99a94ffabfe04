// A download whose server goes silent after the response head, while a WebDriver client keeps
// reading the page: the stall limit fails the run, and the launcher lives on, answers and exits
// cleanly. The launcher used to crash on the main thread some seconds after such a failure.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchInFreshHome, startXvfb } from './support/harness.mjs';

// Longer than the 10 s after which WebKitGTK drops an idle script context of its own: the crash
// needed a command that outlived it.
const stallSeconds = 12;
// How long the page is read after the failure: past the moment the crash came, 10 s on.
const readAfterFailureMs = 15000;

// Announces a body and never sends a byte of it.
async function startSilentServer() {
  const server = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': 4096 });
    response.flushHeaders();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    address: `127.0.0.1:${server.address().port}`,
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}

function assertAlive(session) {
  const code = session.exitCode();
  assert.equal(code, null, `the launcher ended with ${code}: ${session.output().stderr.slice(-2000)}`);
}

// What a watching client reads: the run's outcome and a bit of the page. When the launcher has
// gone, says how it ended rather than what the driver makes of it.
async function readPage(session) {
  try {
    return await session.execute(`return {
      run: window.e2eRun,
      state: document.querySelector('.launcher-container')?.dataset.appState ?? null,
      buttons: [...document.querySelectorAll('.bottom-buttons .action-button')].map((b) => b.textContent),
    };`);
  } catch (error) {
    await sleep(500);  // the wrapper records the exit code once the launcher is gone
    const code = session.exitCode();
    if (code === null) throw error;
    throw new Error(`the launcher ended with ${code}: ${session.output().stderr.slice(-2000)}`);
  }
}

describe('a stalled download', () => {
  let xvfb;
  before(async () => {
    xvfb = await startXvfb();
  });
  after(() => xvfb?.stop());

  it('fails on the stall limit while the page is read, then keeps answering and exits with 0', async () => {
    const server = await startSilentServer();
    const session = await launchInFreshHome({
      display: xvfb.display,
      // Three stalls at most before the run gives up, not the player's five minutes of them.
      env: {
        DROVANTA_FILE_SERVER: server.address,
        DROVANTA_STALL_SECONDS: String(stallSeconds),
        DROVANTA_RETRY_PATIENCE_SECONDS: '20',
      },
    });
    try {
      await session.waitForScript('the bridge', 'return Boolean(window.drovanta)');
      const installDir = join(session.home, 'stalled');
      const manifest = [{ name: 'silent.bin', url: `http://${server.address}/silent.bin`, md5: 'f'.repeat(32), size: 4096 }];
      await session.execute(`
        const [installDir, manifest] = arguments;
        window.e2eRun = null;
        window.drovanta.invoke('download_files', { installDir, manifest }).then(
          () => { window.e2eRun = { ok: true }; },
          (error) => { window.e2eRun = { ok: false, error }; });
        return true;`, [installDir, manifest]);

      // Read all along the run; the deadline only keeps a hung run from holding the test.
      const giveUpAt = Date.now() + (stallSeconds + 60) * 1000;
      let page = await readPage(session);
      while (page.run === null) {
        assert.ok(Date.now() < giveUpAt, 'download_files never answered');
        await sleep(20);
        page = await readPage(session);
      }
      assert.equal(page.run.ok, false);
      assert.match(page.run.error, new RegExp(`^Error reading chunk: .*Operation too slow.* the last ${stallSeconds} seconds`));

      const readUntil = Date.now() + readAfterFailureMs;
      while (Date.now() < readUntil) {
        assertAlive(session);
        page = await readPage(session);
        assert.equal(page.run.ok, false);
        await sleep(20);
      }

      assertAlive(session);
      const answered = await session.settle("return window.drovanta.invoke('get_default_install_directory');");
      assert.equal(answered.ok, true);
      assert.match(answered.value, /\/Games\/Drovanta$/);

      await session.execute('window.drovanta.window.close(); return true;').catch(() => {});
      assert.equal(await session.waitForExit(10000), 0);
    } finally {
      await session.close();
      server.close();
    }
  });
});
