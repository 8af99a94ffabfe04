// The launcher's host, bridge and window, end to end: the real program under Xvfb, driven
// through WebKitWebDriver.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchInFreshHome, pngIsBlank, startXvfb, xWindows } from './support/harness.mjs';
import { md5, startFileServer } from './support/file_server.mjs';

describe('launcher host', () => {
  let xvfb;
  before(async () => {
    xvfb = await startXvfb();
  });
  after(() => xvfb?.stop());

  const start = (env = {}, streams = 'files') =>
    launchInFreshHome({ display: xvfb.display, env, streams });

  it('opens its window, renders the page and answers through the bridge', async () => {
    const session = await start();
    try {
      assert.equal(session.capabilities.browserName, 'drovanta-launcher');

      await session.waitForScript('the page', "return document.querySelector('#root')?.childElementCount > 0");
      const shot = await session.paintedScreenshot('host-main-window');
      assert.equal(pngIsBlank(shot), false, `screenshot ${shot} is blank`);

      const size = await session.settle('return window.drovanta.window.innerSize();');
      assert.deepEqual(size, { ok: true, value: { width: 1280, height: 720 } });
      const tree = xWindows(xvfb.display);
      assert.match(tree, /"Drovanta Launcher": \("drovanta-launcher" [^)]*\)\s+1280x720\+320\+180/);

      // invoke resolves with the JSON result
      const resolved = await session.settle("return window.drovanta.invoke('get_default_install_directory');");
      assert.equal(resolved.ok, true);
      assert.match(resolved.value, /\/Games\/Drovanta$/);

      // and rejects with the message string itself
      const unknown = await session.settle("return window.drovanta.invoke('no_such_command', {});");
      assert.deepEqual(unknown, { ok: false, error: 'Command no_such_command not found', type: 'string' });
      const badArgument = await session.settle(
        "return window.drovanta.invoke('check_game_installed', { installDir: 7 });");
      assert.equal(badArgument.ok, false);
      assert.equal(badArgument.type, 'string');
      assert.match(badArgument.error, /installDir/);
      assert.match(badArgument.error, /check_game_installed/);
    } finally {
      await session.close();
    }
  });

  it('delivers native events to listeners in order, and stops delivering after unlisten', async () => {
    const session = await start();
    try {
      await session.waitForScript('the bridge', 'return Boolean(window.drovanta)');
      const result = await session.settle(`
        const seen = [];
        const stop = window.drovanta.listen('e2e-ping', (payload) => seen.push(payload.n));
        const emits = [];
        for (let n = 0; n < 300; n += 1) emits.push(window.drovanta.shell('event.emit', { event: 'e2e-ping', payload: { n } }));
        await Promise.all(emits);
        const deadline = Date.now() + 5000;
        while (seen.length < 300 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
        stop();
        await window.drovanta.shell('event.emit', { event: 'e2e-ping', payload: { n: -1 } });
        await new Promise((r) => setTimeout(r, 200));
        return seen;`);
      assert.equal(result.ok, true);
      assert.deepEqual(result.value, Array.from({ length: 300 }, (_, n) => n));
    } finally {
      await session.close();
    }
  });

  it('refuses a message nested 100,000 levels deep or without a call number, and keeps answering', async () => {
    const session = await start();
    try {
      await session.waitForScript('the bridge', 'return Boolean(window.drovanta)');
      // Built past window.drovanta, whose JSON.stringify would give up on such depth first: the
      // bridge's next post carries it under its own call number.
      const refused = await session.settle(`
        const depth = 100000;
        const text = '{"kind":"invoke","command":"get_default_install_directory","args":' +
          '['.repeat(depth) + ']'.repeat(depth) + '}';
        const handler = window.webkit.messageHandlers.drovanta;
        const post = handler.postMessage;
        handler.postMessage = (numbered) => {
          delete handler.postMessage;
          return post.call(handler, numbered.slice(0, numbered.indexOf(':') + 1) + text);
        };
        return window.drovanta.invoke('get_default_install_directory');`);
      assert.deepEqual(refused, { ok: false, error: 'malformed bridge message', type: 'string' });
      // Without a call number a message cannot be answered: it is dropped, and said so.
      await session.execute(
        `window.webkit.messageHandlers.drovanta.postMessage('{"kind":"invoke","command":"get_default_install_directory"}');
         return true;`);

      const after = await session.settle("return window.drovanta.invoke('get_default_install_directory');");
      assert.equal(after.ok, true);
      assert.match(after.value, /\/Games\/Drovanta$/);
      assert.equal(session.exitCode(), null, `the launcher ended: ${session.output().stderr}`);
      assert.match(session.output().stderr, /Ignored a page message without a call number: malformed bridge message/);
    } finally {
      await session.close();
    }
  });

  it('delivers the events of a command before its answer', async () => {
    // Files already in place, so the check emits progress, and one whose server answers 404 at
    // once, so the answer follows download-started closely: the order used to be a race.
    const present = Array.from({ length: 12 }, (_, i) => ({ name: `data/part${i}.tre`, bytes: randomBytes(4096) }));
    const server = await startFileServer(present);
    const session = await start({ DROVANTA_FILE_SERVER: server.address });
    try {
      await session.waitForScript('the bridge', 'return Boolean(window.drovanta)');
      const manifest = [
        ...present.map((file, i) => ({
          name: file.name, url: `http://${server.address}/files/${i}`, md5: md5(file.bytes), size: file.bytes.length,
        })),
        { name: 'missing.tre', url: `http://${server.address}/no-such-file`, md5: 'f'.repeat(32), size: 10 },
      ];
      for (let run = 0; run < 5; run += 1) {
        const installDir = join(session.home, `order-${run}`);
        for (const file of present) {
          mkdirSync(join(installDir, 'data'), { recursive: true });
          writeFileSync(join(installDir, file.name), file.bytes);
        }
        const seen = await session.executeAsync(`
          const [installDir, manifest, done] = arguments;
          const seen = [];
          const stops = ['download-started', 'verification-progress'].map((name) =>
            window.drovanta.listen(name, () => seen.push(['event', name])));
          window.drovanta.invoke('download_files', { installDir, manifest })
            .then(() => seen.push(['answer', 'ok']), (error) => seen.push(['answer', error]))
            .then(() => {
              stops.forEach((stop) => stop());
              done(seen);
            });`, [installDir, manifest]);

        const context = `run ${run}: ${JSON.stringify(seen)}`;
        assert.deepEqual(seen.at(-1), ['answer', 'Server error downloading missing.tre: 404 Not Found'], context);
        const events = seen.slice(0, -1).map(([, name]) => name);
        // Two per file (checking, then its verdict), then the start of the downloads.
        const expected = [...Array(2 * manifest.length).fill('verification-progress'), 'download-started'];
        assert.deepEqual(events, expected, context);
      }
    } finally {
      await session.close();
      server.close();
    }
  });

  it('shows alert as a native box without blocking, and refuses shell operations not granted', async () => {
    const session = await start();
    try {
      await session.waitForScript('the bridge', 'return Boolean(window.drovanta)');
      const afterAlert = await session.execute("alert('Installation finished'); return 'still running';");
      assert.equal(afterAlert, 'still running');
      // The box is a real window of the launcher, titled with the product name.
      let boxes = '';
      for (let i = 0; i < 50 && !/Drovanta Launcher.*\n?.*/.test(boxes); i += 1) {
        boxes = xWindows(xvfb.display).split('\n').filter((l) => l.includes('"Drovanta Launcher"')).join('\n');
        if (boxes.split('\n').length >= 3) break;
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.ok(boxes.split('\n').length >= 3, `no alert window among:\n${boxes}`);

      const refused = await session.settle("return window.drovanta.shell('fs.read_text_file', { path: '/etc/passwd' });");
      assert.equal(refused.ok, false);
      assert.match(refused.error, /not allowed/);
      const refusedLink = await session.settle("return window.drovanta.shell('opener.open_url', { url: 'file:///etc/passwd' });");
      assert.equal(refusedLink.ok, false);

      // The window keeps the launcher's page: navigating elsewhere does nothing.
      await session.execute("window.e2eMark = 'still here'; location.href = 'file:///etc/passwd'; return true;");
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await session.execute('return [location.protocol, window.e2eMark].join(" ");'), 'drovanta: still here');
    } finally {
      await session.close();
    }
  });

  it('keeps a long alert within the screen, its text scrolled', async () => {
    const session = await start();
    try {
      await session.waitForScript('the bridge', 'return Boolean(window.drovanta)');
      // A manifest that does not parse is echoed into the message: many short lines.
      const lines = Array.from({ length: 150 }, (_, i) => `  {"name": "data/maps/zone${i}.map"},`);
      const text = `Failed to fetch manifest:\n\n${lines.join('\n')}\n\nPlease try again.`;
      await session.execute(`alert(${JSON.stringify(text)}); return true;`);

      const dimensions = execFileSync('xdpyinfo', { env: { ...process.env, DISPLAY: xvfb.display } }).toString();
      const [, screenWidth, screenHeight] = /dimensions:\s+(\d+)x(\d+)/.exec(dimensions).map(Number);
      // The box: a window titled with the product name that is not the 1280x720 main window.
      let box;
      for (let i = 0; i < 50 && !box; i += 1) {
        box = xWindows(xvfb.display)
          .split('\n')
          .filter((line) => line.includes('"Drovanta Launcher"') && !line.includes(' 1280x720+'))
          .map((line) => /\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/.exec(line))
          .find((m) => m && Number(m[2]) > 50);
        if (!box) await new Promise((r) => setTimeout(r, 100));
      }
      assert.ok(box, 'no alert window');
      const [width, height, x, y] = box.slice(1).map(Number);
      assert.ok(y >= 0 && y + height <= screenHeight, `box ${width}x${height}+${x}+${y} leaves the ${screenWidth}x${screenHeight} screen`);
      assert.ok(x >= 0 && x + width <= screenWidth, `box ${width}x${height}+${x}+${y} leaves the ${screenWidth}x${screenHeight} screen`);
      await session.paintedScreenshot('host-long-alert');
    } finally {
      await session.close();
    }
  });

  it('ends with exit code 0 when the window is closed, also while a command is waiting', async () => {
    // A file server that accepts the request and never answers.
    const stalled = createServer(() => {});
    await new Promise((resolve) => stalled.listen(0, '127.0.0.1', resolve));
    const session = await start({ DROVANTA_FILE_SERVER: `127.0.0.1:${stalled.address().port}` });
    try {
      await session.waitForScript('the bridge', 'return Boolean(window.drovanta)');
      const pending = await session.execute(`
        window.fetchSettled = false;
        window.drovanta.invoke('fetch_manifest').finally(() => { window.fetchSettled = true; });
        return true;`);
      assert.equal(pending, true);
      await new Promise((r) => setTimeout(r, 500));
      // The window goes away while the script runs, so the driver's answer may be an error.
      await session.execute('window.drovanta.window.close(); return true;').catch(() => {});
      assert.equal(await session.waitForExit(10000), 0);
    } finally {
      await session.close();
      stalled.closeAllConnections?.();
      stalled.close();
    }
  });

  for (const streams of ['closed', 'broken-pipe']) {
    it(`keeps working when its output streams are ${streams}`, async () => {
      // A dead server: the command writes its lines to standard output and error, then fails
      // (after a few seconds of retries rather than the player's five minutes).
      const session = await start({ DROVANTA_FILE_SERVER: '127.0.0.1:9', DROVANTA_RETRY_PATIENCE_SECONDS: '3' }, streams);
      try {
        await session.waitForScript('the bridge', 'return Boolean(window.drovanta)');
        for (let i = 0; i < 3; i += 1) {
          const failed = await session.settle("return window.drovanta.invoke('fetch_manifest');");
          assert.equal(failed.ok, false);
          assert.match(failed.error, /^Failed to fetch manifest from http:\/\/127\.0\.0\.1:9\//);
        }
        await session.execute('window.drovanta.window.close(); return true;').catch(() => {});
        assert.equal(await session.waitForExit(10000), 0);
      } finally {
        await session.close();
      }
    });
  }
});
