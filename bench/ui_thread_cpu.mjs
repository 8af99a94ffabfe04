// Processor time of the launcher's main (UI) thread and of its WebKit web process, as % of one
// core, in the states a player leaves the launcher in: idle, an INSTALL run waiting on a server
// that has gone silent (with the mini-game in play, then after its game over has settled) and a
// real download from nginx. The real launcher runs under Xvfb through WebKitWebDriver, in a fresh
// home for each server; the figures come from /proc, sampled once a second, and no WebDriver
// call is made while a state is measured (each one costs the main thread some work).
//
//   node bench/ui_thread_cpu.mjs        (settings: see ui_thread_cpu.sh)
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync, linkSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync, statSync,
  writeFileSync,
} from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { freePort, launchInFreshHome, startXvfb } from '../tests/e2e/support/harness.mjs';
import { startNginx } from './nginx.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');
process.env.DROVANTA_BINARY ??= join(process.env.DROVANTA_BUILD_DIR ?? join(root, 'build'), 'drovanta-launcher');
const binary = realpathSync(process.env.DROVANTA_BINARY);

const SECONDS = Number(process.env.BENCH_SECONDS ?? 5);
const FILES = Number(process.env.BENCH_FILES ?? 8);
const FILE_MIB = Number(process.env.BENCH_FILE_MIB ?? 512);
// A cap per file keeps the download going through both of its measurements; "none" lifts it.
const RATE_SETTING = process.env.BENCH_RATE ?? '25m';
const RATE = RATE_SETTING === 'none' ? null : RATE_SETTING;
const SILENT_MIB = Number(process.env.BENCH_SILENT_MIB ?? 64);
// The launcher gives up on a request after 60 s without a byte; both waiting measurements must
// end before that, so the wait for the game over is cut short when it would run past it.
const STALL_LIMIT_S = 60;
const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

// Everything started or made here, undone in reverse order however the run ends.
const undo = [];
let cleaning = null;
function cleanUp() {
  cleaning ??= (async () => {
    while (undo.length > 0) {
      try {
        await undo.pop()();
      } catch (error) {
        console.error(`clean-up: ${error.message}`);
      }
    }
  })();
  return cleaning;
}
async function unwindTo(mark) {
  while (undo.length > mark) await undo.pop()();
}
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => cleanUp().then(() => process.exit(130)));
}

// Waits for a child to exit, then SIGKILLs it (by its own pid) if it has not.
async function stopChild(child, timeoutMs = 5000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  if (await Promise.race([exited.then(() => true), sleep(timeoutMs).then(() => false)])) return;
  child.kill('SIGKILL');
  await exited;
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

async function stopPid(pid, timeoutMs = 5000) {
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    if (!alive(pid)) return;
    try {
      process.kill(pid, signal);
    } catch {
      return;
    }
    for (let waited = 0; waited < timeoutMs && alive(pid); waited += 100) await sleep(100);
  }
}

// ---- /proc -------------------------------------------------------------------------------------

function statFields(path) {
  const text = readFileSync(path, 'utf8');
  return text.slice(text.lastIndexOf(')') + 2).split(' ');
}

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(statFields(`/proc/${entry}/stat`)[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const all = [];
  const queue = [pid];
  while (queue.length > 0) {
    for (const child of children.get(queue.shift()) ?? []) {
      all.push(child);
      queue.push(child);
    }
  }
  return all;
}

const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};

function launcherPid(driverPid) {
  const found = descendants(driverPid).find((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === binary;
    } catch {
      return false;
    }
  });
  if (!found) throw new Error('the launcher process was not found under the driver');
  return found;
}

// utime + stime of a whole process (threads that have ended included), in seconds.
function processSeconds(pid) {
  try {
    const fields = statFields(`/proc/${pid}/stat`);
    return (Number(fields[11]) + Number(fields[12])) / CLK_TCK;
  } catch {
    return null;
  }
}

// The main thread alone, to the nanosecond: schedstat's first field is its time on a processor.
function mainThreadSeconds(pid) {
  return Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e9;
}

// Bytes written into the home so far, which is where the launcher installs by default.
function bytesUnder(dir) {
  let total = 0;
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch {
    return 0;
  }
  for (const entry of entries) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) total += bytesUnder(path);
    else if (entry.isFile()) {
      try {
        total += statSync(path).size;
      } catch {
        // gone meanwhile
      }
    }
  }
  return total;
}

function sample(run) {
  const web = run.webPids.map(processSeconds);
  return {
    at: performance.now() / 1000,
    main: mainThreadSeconds(run.launcher),
    launcher: processSeconds(run.launcher),
    web,
    bytes: run.countBytes ? bytesUnder(run.session.home) : 0,
  };
}

// A web process that ended meanwhile adds nothing rather than a negative amount.
function webDelta(a, b) {
  let total = 0;
  for (let i = 0; i < a.web.length; i += 1) {
    if (a.web[i] !== null && b.web[i] !== null) total += b.web[i] - a.web[i];
  }
  return total;
}

const rows = [];

async function measure(run, label) {
  run.webPids = descendants(run.launcher).filter((pid) => comm(pid).startsWith('WebKitWebProces'));
  const first = sample(run);
  let previous = first;
  const perSecond = { main: [], web: [], mbps: [] };
  for (let i = 0; i < SECONDS; i += 1) {
    await sleep(1000);
    const next = sample(run);
    const span = next.at - previous.at;
    perSecond.main.push((100 * (next.main - previous.main)) / span);
    perSecond.web.push((100 * webDelta(previous, next)) / span);
    perSecond.mbps.push((next.bytes - previous.bytes) / 1e6 / span);
    previous = next;
  }
  const span = previous.at - first.at;
  const row = {
    label,
    main: (100 * (previous.main - first.main)) / span,
    web: (100 * webDelta(first, previous)) / span,
    launcher: (100 * (previous.launcher - first.launcher)) / span,
    mbps: run.countBytes ? (previous.bytes - first.bytes) / 1e6 / span : null,
    notes: [],
  };
  rows.push(row);
  const list = (values) => values.map((v) => v.toFixed(1)).join(' ');
  console.log(`${label}: main thread ${row.main.toFixed(1)}%, web process ${row.web.toFixed(1)}%, ` +
    `launcher (all threads) ${row.launcher.toFixed(1)}%` +
    (row.mbps === null ? '' : `, written ${row.mbps.toFixed(0)} MB/s`));
  console.log(`  each second, main thread: ${list(perSecond.main)}`);
  console.log(`  each second, web process: ${list(perSecond.web)}`);
  if (run.countBytes) console.log(`  each second, MB/s written: ${list(perSecond.mbps)}`);
  return row;
}

// ---- the page ------------------------------------------------------------------------------------

const APP_STATE = "return document.querySelector('.launcher-container')?.dataset.appState ?? null;";
// A cheap fingerprint of the game's picture; null when the game is not on screen.
const CANVAS_HASH = `
  const canvas = document.querySelector('.mini-game-canvas');
  if (!canvas) return null;
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let hash = 0;
  for (let i = 0; i < data.length; i += 1) hash = (Math.imul(hash, 31) + data[i]) | 0;
  return hash;`;

async function gameMoving(session) {
  const before = await session.execute(CANVAS_HASH);
  await sleep(250);
  const after = await session.execute(CANVAS_HASH);
  return before !== null && before !== after;
}

// Once the game is over its picture stops changing: the same fingerprint three seconds running.
async function waitForSettledGame(session, deadline) {
  let previous = await session.execute(CANVAS_HASH);
  let same = 0;
  while (same < 3 && performance.now() < deadline) {
    await sleep(1000);
    const next = await session.execute(CANVAS_HASH);
    same = next !== null && next === previous ? same + 1 : 0;
    previous = next;
  }
  return same >= 3;
}

async function startLauncher(display, serverAddress, { countBytes = false } = {}) {
  const session = await launchInFreshHome({
    display,
    env: { DROVANTA_FILE_SERVER: serverAddress },
    homeRoot: process.env.BENCH_HOME_ROOT,
  });
  const run = { session, countBytes, launcher: null, webPids: [] };
  // Closing the session ends the launcher and its helpers; any left are ended by pid.
  undo.push(async () => {
    const left = run.launcher ? [run.launcher, ...descendants(run.launcher)].map((pid) => [pid, comm(pid)]) : [];
    await session.close();
    await stopChild(session.driver);
    for (const [pid, name] of left) if (comm(pid) === name) await stopPid(pid);
    rmSync(session.home, { recursive: true, force: true });
  });
  run.launcher = launcherPid(session.driver.pid);
  await session.waitForScript('the page',
    "return document.querySelector('.launcher-container')?.dataset.appState === 'idle' && " +
    "!document.querySelector('.bottom-buttons .action-button').disabled;", 30000);
  return run;
}

async function startInstall(run) {
  await run.session.execute("document.querySelectorAll('.bottom-buttons .action-button')[0].click(); return true;");
  let state = null;
  try {
    await run.session.waitForScript('the download to start',
      "return ['downloading', 'error'].includes(document.querySelector('.launcher-container')?.dataset.appState);", 60000);
    state = await run.session.execute(APP_STATE);
  } catch (error) {
    state = `${error.message}: ${await run.session.execute(APP_STATE).catch(() => 'unknown')}`;
  }
  if (state === 'downloading') return performance.now();
  const { stdout, stderr } = run.session.output();
  throw new Error(`no download (${state}); the launcher's last lines:\n${(stdout + stderr).split('\n').slice(-12).join('\n')}`);
}

// ---- peers ---------------------------------------------------------------------------------------

async function startSilentServer(mode) {
  const child = spawn(process.execPath, [join(here, 'silent_server.mjs'), mode], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, SILENT_FILE_MIB: String(SILENT_MIB) },
  });
  undo.push(() => stopChild(child));
  const port = await new Promise((done, fail) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = text.match(/ready (\d+)/);
      if (match) done(Number(match[1]));
    });
    child.once('exit', (code) => fail(new Error(`the silent server exited (${code})`)));
  });
  return `127.0.0.1:${port}`;
}

async function acceptsConnections(port, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const ok = await new Promise((done) => {
      const socket = connect(port, '127.0.0.1');
      socket.once('connect', () => { socket.destroy(); done(true); });
      socket.once('error', () => done(false));
    });
    if (ok) return;
    await sleep(100);
  }
  throw new Error('nginx did not start listening');
}

// nginx serving files from disk (sendfile), so the server itself costs next to nothing.
async function serveDownload() {
  const dir = mkdtempSync(join(process.env.BENCH_TMP ?? tmpdir(), 'drovanta-cpu-bench-'));
  undo.push(() => rmSync(dir, { recursive: true, force: true }));
  // nginx's worker drops to another user, which must be able to read the files.
  chmodSync(dir, 0o755);
  const www = join(dir, 'www');
  mkdirSync(join(www, 'big'), { recursive: true });
  mkdirSync(join(www, 'tre'), { recursive: true });
  const port = await freePort();
  // One random file under several names (hard links): a download long enough to measure
  // without making and storing every byte of it twice.
  const source = join(www, 'big', '0.tre');
  execFileSync('sh', ['-c', `head -c ${FILE_MIB * 1024 * 1024} /dev/urandom > "${source}"`]);
  const md5 = execFileSync('md5sum', [source]).toString().split(' ')[0];
  const manifest = [];
  for (let i = 0; i < FILES; i += 1) {
    if (i > 0) linkSync(source, join(www, 'big', `${i}.tre`));
    manifest.push({ name: `data/big${i}.tre`, url: `http://127.0.0.1:${port}/big/${i}.tre`, md5, size: FILE_MIB * 1024 * 1024 });
  }
  writeFileSync(join(www, 'tre', 'required-files.json'), JSON.stringify(manifest));
  const nginx = startNginx({ dir, www, port, rate: RATE });
  undo.push(() => stopChild(nginx));
  await acceptsConnections(port);
  return `127.0.0.1:${port}`;
}

// ---- the states --------------------------------------------------------------------------------

async function waitingStates(display, mode, withIdle) {
  const name = mode === 'half' ? 'head + half a body' : 'silent';
  const mark = undo.length;
  try {
    const server = await startSilentServer(mode);
    const run = await startLauncher(display, server);
    if (withIdle) {
      await sleep(2000);
      await measure(run, 'idle');
    }
    const started = await startInstall(run);
    // Past the progress bar's shimmer (it rests 2 s after the last byte) and the game's start.
    await sleep(2500);
    const inPlay = await measure(run, `waiting (${name}), game in play`);
    const afterPlay = await run.session.execute(APP_STATE);
    if (afterPlay !== 'downloading') inPlay.notes.push(`the run had ended (${afterPlay})`);
    else if (!(await gameMoving(run.session))) inPlay.notes.push('the game was over by the end');
    const deadline = started + (STALL_LIMIT_S - SECONDS - 3) * 1000;
    const settled = await waitForSettledGame(run.session, deadline);
    console.log(settled
      ? `  the game-over picture had settled ${((performance.now() - started) / 1000).toFixed(0)} s after the run started`
      : '  the game had not settled in time');
    // The last WebDriver call is work of its own; let it pass, and the picture's last frames.
    await sleep(2000);
    const over = await measure(run, `waiting (${name}), game over`);
    if (!settled) over.notes.push('the game had not settled (it was still changing)');
    const afterOver = await run.session.execute(APP_STATE);
    if (afterOver !== 'downloading') over.notes.push(`the run had ended (${afterOver})`);
  } finally {
    await unwindTo(mark);
  }
}

async function downloadingStates(display) {
  console.log(`serving ${FILES} files of ${FILE_MIB} MiB from nginx, ${RATE ? `limit_rate ${RATE} per file` : 'at full speed'}...`);
  const mark = undo.length;
  try {
    const server = await serveDownload();
    const run = await startLauncher(display, server, { countBytes: true });
    await startInstall(run);
    await sleep(1000);
    const inPlay = await measure(run, 'downloading, game in play');
    const afterPlay = await run.session.execute(APP_STATE);
    if (afterPlay !== 'downloading') inPlay.notes.push(`the download had ended (${afterPlay}); raise BENCH_FILE_MIB`);
    else if (!(await gameMoving(run.session))) inPlay.notes.push('the game was over by the end');
    // The player leaves the game with Escape; the download panel shows instead.
    await run.session.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
    await sleep(1500);
    const closed = await measure(run, 'downloading, game closed');
    const afterClosed = await run.session.execute(APP_STATE);
    if (afterClosed !== 'downloading') closed.notes.push(`the download had ended (${afterClosed}); raise BENCH_FILE_MIB`);
  } finally {
    await unwindTo(mark);
  }
}

function printTable() {
  const head = ['state', 'main thread', 'web process', 'launcher, all threads', 'written MB/s'];
  const body = rows.map((row) => [
    row.label + (row.notes.length > 0 ? ' *' : ''),
    `${row.main.toFixed(1)} %`,
    `${row.web.toFixed(1)} %`,
    `${row.launcher.toFixed(1)} %`,
    row.mbps === null ? '-' : row.mbps.toFixed(0),
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...body.map((cells) => cells[i].length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  console.log(`\nCPU as % of one core, averaged over ${SECONDS} s per state (${binary}):`);
  console.log(line(head));
  for (const cells of body) console.log(line(cells));
  for (const row of rows) for (const note of row.notes) console.log(`* ${row.label}: ${note}`);
}

try {
  const xvfb = await startXvfb();
  // Xvfb's pid, from its lock file, to see it gone.
  const xvfbPid = Number(readFileSync(`/tmp/.X${xvfb.display.slice(1)}-lock`, 'utf8').trim());
  undo.push(async () => {
    xvfb.stop();
    if (comm(xvfbPid) === 'Xvfb') await stopPid(xvfbPid);
  });
  // Two waiting measurements and a game of at least ~10 s must fit in the stall limit.
  if (2 * SECONDS + 15 > STALL_LIMIT_S) console.log(`note: BENCH_SECONDS=${SECONDS} leaves too little time before the launcher's 60 s stall limit`);
  await waitingStates(xvfb.display, 'silent', true);
  await waitingStates(xvfb.display, 'half', false);
  await downloadingStates(xvfb.display);
  printTable();
} finally {
  await cleanUp();
}
