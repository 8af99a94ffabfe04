// The launcher's own update in the real launcher: a signed release document on a local server,
// the notice on the page, and "Restart now" handing over to the new program, which takes the
// launcher's name. The new program is a small probe carrying the launcher's hand-over code (a
// real second launcher build would need a second version of everything).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { launchInFreshHome, startXvfb } from './support/harness.mjs';
import { makeGameFiles, startFileServer } from './support/file_server.mjs';

// minisign's formats: the public key line, and a prehashed ("ED") signature of a message.
function makeSigner() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const id = randomBytes(8);
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyLine = Buffer.concat([Buffer.from('Ed'), id, raw]).toString('base64');
  const signText = (message, comment = 'test release') => {
    const digest = createHash('blake2b512').update(message).digest();
    const signature = sign(null, digest, privateKey);
    const commentSignature = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
    return `untrusted comment: test\n${Buffer.concat([Buffer.from('ED'), id, signature]).toString('base64')}\n` +
      `trusted comment: ${comment}\n${commentSignature.toString('base64')}\n`;
  };
  return { keyLine, signText };
}

async function serve(routes) {
  const server = createServer((request, response) => {
    const body = routes.get(request.url);
    if (body === undefined) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-length': body.length });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: (path) => `http://127.0.0.1:${server.address().port}${path}`, close: () => server.close() };
}

const notice = '.launcher-update-notice';

describe('launcher update', () => {
  let xvfb;
  let dir;
  before(async () => {
    xvfb = await startXvfb();
    dir = mkdtempSync(join(tmpdir(), 'drovanta-e2e-update-'));
  });
  after(() => {
    xvfb?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('shows the notice for a newer signed release and restarts into it', async () => {
    // The launcher runs from a folder of its own, where the new program will be put.
    const program = join(dir, 'drovanta-launcher');
    copyFileSync(process.env.DROVANTA_BINARY, program);
    process.env.DROVANTA_BINARY = program;
    const newProgram = readFileSync(process.env.DROVANTA_HANDOFF_PROBE);

    const routes = new Map([['/launcher-2.0.0', newProgram]]);
    const releases = await serve(routes);
    const signer = makeSigner();
    const document = JSON.stringify({
      version: '2.0.0',
      page: 'https://example.org/launcher',
      linux: {
        url: releases.url('/launcher-2.0.0'),
        size: newProgram.length,
        sha256: createHash('sha256').update(newProgram).digest('hex'),
      },
    });
    routes.set('/release.json', Buffer.from(document));
    routes.set('/release.json.minisig', Buffer.from(signer.signText(document)));
    const files = await startFileServer(makeGameFiles());
    const started = Date.now();
    const session = await launchInFreshHome({
      display: xvfb.display,
      env: {
        DROVANTA_FILE_SERVER: files.address,
        DROVANTA_RELEASE_URL: releases.url('/release.json'),
        DROVANTA_RELEASE_PUBLIC_KEY: signer.keyLine,
      },
    });
    try {
      await session.waitForScript('the update notice',
        `return document.querySelector('${notice}')?.textContent.includes('Launcher update 2.0.0 ready');`, 60000);
      // Figures for the record, not limits: the machine's load decides them.
      console.log(`notice ${Date.now() - started} ms after the launcher was started (WebDriver included)`);
      assert.deepEqual(readFileSync(`${program}.new`), newProgram);
      await session.paintedScreenshot('launcher-update-notice');

      const restart = Date.now();
      await session.click(`${notice} button`);
      // The old launcher ends once the new one reports its window up; the new one then takes
      // the launcher's name and leaves nothing else behind.
      assert.equal(await session.waitForExit(60000), 0);
      const result = join(dir, 'handoff-result');
      const deadline = Date.now() + 60000;
      while (!existsSync(result) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
      assert.equal(readFileSync(result, 'utf8'), 'ok');
      console.log(`hand-over: the new program had the launcher's name ${Date.now() - restart} ms after Restart now`);
      console.log(`bytes a current launcher asks for: ${document.length + signer.signText(document).length}`);
      // The probe answers "version" with its major version as the exit code.
      assert.equal(spawnSync(program, ['version']).status, 2);
      for (const leftover of ['.new', '.old', '.handoff', '.new.part']) {
        assert.equal(existsSync(program + leftover), false, leftover);
      }
      assert.match(session.output().stdout, /Handed over to the new launcher/);
    } finally {
      await session.close();
      files.close();
      releases.close();
    }
  });
});
