// Frame rate of the mini-game while a download runs at full loopback speed: the real launcher
// under Xvfb (through WebKitWebDriver), a local file server sending as fast as it can, and the
// page's own animation-frame intervals measured inside the page.
//
//   node bench/minigame_fps.mjs        (DROVANTA_BINARY, default build/drovanta-launcher)
//   BENCH_SPEED_LIMIT=10485760 node bench/minigame_fps.mjs    under the player's speed limit
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { freePort, launchInFreshHome, startXvfb } from '../tests/e2e/support/harness.mjs';
import { startNginx } from './nginx.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.DROVANTA_BINARY ??= join(process.env.DROVANTA_BUILD_DIR ?? join(root, 'build'), 'drovanta-launcher');

// The files, served by nginx from disk (sendfile), so the server itself costs next to nothing.
const FILES = Number(process.env.BENCH_FILES ?? 6);
const FILE_MIB = Number(process.env.BENCH_FILE_MIB ?? 256);
// How long to measure from the start of the download phase, and an optional cap on each transfer's
// speed (nginx's limit_rate, e.g. "20m" for 20 MB/s per file) to measure at a chosen speed.
const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const RATE = process.env.BENCH_RATE;
// The player's speed limit in bytes per second for all transfers together, set through the
// page's command before the download starts (0 or unset: none).
const SPEED_LIMIT = Number(process.env.BENCH_SPEED_LIMIT ?? 0);
const out = join(root, 'bench', 'out', 'minigame');
const www = join(out, 'www');
rmSync(out, { recursive: true, force: true });
mkdirSync(join(www, 'big'), { recursive: true });
mkdirSync(join(www, 'tre'), { recursive: true });
const port = await freePort();
const manifest = [];
for (let i = 0; i < FILES; i += 1) {
  const file = join(www, 'big', `${i}.tre`);
  execFileSync('sh', ['-c', `head -c ${FILE_MIB * 1024 * 1024} /dev/urandom > "${file}"`]);
  const md5 = execFileSync('md5sum', [file]).toString().split(' ')[0];
  manifest.push({ name: `data/big${i}.tre`, url: `http://127.0.0.1:${port}/big/${i}.tre`, md5, size: FILE_MIB * 1024 * 1024 });
}
writeFileSync(join(www, 'tre', 'required-files.json'), JSON.stringify(manifest));
// BENCH_SERVER_NICE runs the server at a lower priority, standing in for a server on another
// machine: it then serves at full speed only with the processor time the player's side leaves.
const serverNice = process.env.BENCH_SERVER_NICE;
const nginx = startNginx({ dir: out, www, port, rate: RATE, nice: serverNice });
await sleep(500);
const server = { close: () => { nginx.kill('SIGTERM'); rmSync(out, { recursive: true, force: true }); } };
const serverAddress = `127.0.0.1:${port}`;

const xvfb = await startXvfb();
const session = await launchInFreshHome({
  display: xvfb.display,
  env: { DROVANTA_FILE_SERVER: serverAddress },
  homeRoot: process.env.BENCH_HOME_ROOT,
});
const state = () => session.execute("return document.querySelector('.launcher-container')?.dataset.appState;");
try {
  await session.waitForScript('the page', "return document.querySelector('.launcher-container')?.dataset.appState === 'idle' && !document.querySelector('.bottom-buttons .action-button').disabled;");
  if (SPEED_LIMIT > 0) {
    const set = await session.settle("return window.drovanta.invoke('set_download_speed_limit', { bytesPerSecond: arguments[0] });", [SPEED_LIMIT]);
    if (!set.ok) throw new Error(`set_download_speed_limit: ${JSON.stringify(set.error)}`);
  }
  await session.execute("document.querySelectorAll('.bottom-buttons .action-button')[0].click(); return true;");
  await session.waitForScript('downloading', "return document.querySelector('.launcher-container')?.dataset.appState === 'downloading';", 60000);
  const measured = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const times = [];
    const started = performance.now();
    let events = 0;
    const seconds = arguments[0];
    let first = null;
    let last = null;
    const stop = window.drovanta.listen('download-progress', (p) => {
      events += 1;
      first ??= p.total_downloaded_bytes;
      last = p.total_downloaded_bytes;
    });
    const frame = (t) => {
      times.push(t);
      if (t - started < seconds * 1000) requestAnimationFrame(frame);
      else { stop(); done({ times, events, bytes: last - first, game: Boolean(document.querySelector('.mini-game-canvas')) }); }
    };
    requestAnimationFrame(frame);`, [SECONDS]);
  const after = await state();
  const intervals = measured.times.slice(1).map((t, i) => t - measured.times[i]);
  const seconds = (measured.times.at(-1) - measured.times[0]) / 1000;
  const fps = intervals.length / seconds;
  const sorted = [...intervals].sort((a, b) => a - b);
  console.log(`game on screen: ${measured.game}; state during the measurement: downloading -> ${after}`);
  const mbps = measured.bytes / 1e6 / SECONDS;
  console.log(`progress events received in ${SECONDS} s: ${measured.events}; download speed ${mbps.toFixed(0)} MB/s` +
    (serverNice ? ` (server at nice ${serverNice})` : '') + (RATE ? ` (capped at ${RATE} per file)` : '') +
    (SPEED_LIMIT > 0 ? ` (player's limit ${(SPEED_LIMIT / 1048576).toFixed(1)} MiB/s)` : ''));
  console.log(`frames: ${intervals.length} in ${seconds.toFixed(2)} s = ${fps.toFixed(1)} fps (target >= 50)`);
  console.log(`frame interval median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, ` +
    `95th percentile ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms, worst ${sorted.at(-1).toFixed(1)} ms`);
  // Frames per second of each whole second, to show how the rate follows the download's phases.
  const perSecond = [];
  for (const t of measured.times) {
    const second = Math.floor((t - measured.times[0]) / 1000);
    if (second < Math.floor(seconds)) perSecond[second] = (perSecond[second] ?? 0) + 1;
  }
  console.log(`frames in each second: ${perSecond.join(' ')}`);
  if (after !== 'downloading') console.log('warning: the download ended during the measurement; raise BENCH_FILE_MIB');
} finally {
  await session.close();
  server.close();
  xvfb.stop();
}
