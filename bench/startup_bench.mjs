// Start-up time and memory of the launcher, beside a minimal WebKitGTK program of the bench's own
// (bench/minimal_webview.cpp) showing the same page build from disk in a window of the same size.
//
//   node bench/startup_bench.mjs [pairs]     (default 21; DROVANTA_BINARY, default build/drovanta-launcher;
//                                             DROVANTA_PEER, default build/bench/minimal_webview)
//
// Time: from starting the process to the page's first command (get_launcher_config; the launcher
// logs "Loaded config from" when a settings file exists, the peer prints "first command:"), so
// it covers the page's first script. The two alternate on one Xvfb, pair by pair; the ratio is the
// median of the pairs' ratios, with its quartiles, since one start varies by ±20 % on a shared
// machine and a pair shares whatever load there was.
// Memory: PSS of the process and all its descendants (web, network and GPU processes), from
// /proc/<pid>/smaps_rollup, once the page has settled (in the first few pairs only).
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { startXvfb } from '../tests/e2e/support/harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.DROVANTA_BUILD_DIR ?? join(root, 'build');
const binary = process.env.DROVANTA_BINARY ?? join(build, 'drovanta-launcher');
const peer = process.env.DROVANTA_PEER ?? join(build, 'bench', 'minimal_webview');
const pageDir = join(build, 'page-dist');
const runs = Number(process.argv[2] ?? 21);
const settleMs = 4000;
const memoryPairs = 3;

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) all.push(...(children.get(all[i]) ?? []));
  return all;
}

function pssMiB(pid) {
  let kib = 0;
  for (const p of descendants(pid)) {
    try {
      const match = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (match) kib += Number(match[1]);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'drovanta-bench-home-'));
  const data = join(home, '.local', 'share', 'com.admin.DrovantaLauncher');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'launcher_config.json'), `{\n  "install_directory": "${home}/Games/Drovanta"\n}`);
  return home;
}

// Starts the program and waits for the line that marks the page's first command.
async function measure(command, args, env, marker, settle) {
  const started = process.hrtime.bigint();
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const firstCommandMs = await new Promise((resolveTime, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error(`${command}: no first command within 30 s`)), 30000);
      child.once('exit', () => {
        clearTimeout(timer);
        reject(new Error(`${command} ended before the first command`));
      });
      child.stdout.on('data', (chunk) => {
        out += chunk;
        if (out.includes(marker)) {
          clearTimeout(timer);
          resolveTime(Number(process.hrtime.bigint() - started) / 1e6);
        }
      });
    });
    if (!settle) return { firstCommandMs };
    await sleep(settleMs);
    return { firstCommandMs, pss: pssMiB(child.pid) };
  } finally {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    }
  }
}

async function measureLauncher(display, settle) {
  const home = makeHome();
  try {
    const env = { ...process.env, DISPLAY: display, HOME: home, XDG_DATA_HOME: `${home}/.local/share` };
    return await measure(binary, [], env, 'Loaded config from', settle);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

async function measurePeer(display, settle) {
  // A home of its own too, so neither finds the other's caches.
  const home = makeHome();
  try {
    const env = { ...process.env, DISPLAY: display, HOME: home, XDG_DATA_HOME: `${home}/.local/share` };
    return await measure(peer, [pageDir], env, 'first command:', settle);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const list = (results) => results.map((r) => r.firstCommandMs.toFixed(0)).join(', ');

for (const [what, path] of [['launcher', binary], ['minimal program', peer], ['page build', join(pageDir, 'index.html')]]) {
  if (!existsSync(path)) {
    console.error(`no ${what} at ${path}: build first`);
    process.exit(1);
  }
}

const xvfb = await startXvfb();
try {
  const launcher = [];
  const minimal = [];
  // Alternating, and each pair started in turn, so load from elsewhere falls on both alike.
  for (let i = 0; i < runs; i += 1) {
    const settle = i < memoryPairs;
    if (i % 2 === 0) {
      launcher.push(await measureLauncher(xvfb.display, settle));
      minimal.push(await measurePeer(xvfb.display, settle));
    } else {
      minimal.push(await measurePeer(xvfb.display, settle));
      launcher.push(await measureLauncher(xvfb.display, settle));
    }
  }
  const time = median(launcher.map((r) => r.firstCommandMs));
  const peerTime = median(minimal.map((r) => r.firstCommandMs));
  const ratios = launcher.map((r, i) => r.firstCommandMs / minimal[i].firstCommandMs).sort((a, b) => a - b);
  const quartile = (q) => ratios[Math.round(q * (ratios.length - 1))];
  const pss = median(launcher.filter((r) => r.pss !== undefined).map((r) => r.pss));
  const peerPss = median(minimal.filter((r) => r.pss !== undefined).map((r) => r.pss));
  console.log(`launcher: start to first page command ${time.toFixed(0)} ms (median of ${runs}; all: ${list(launcher)})`);
  console.log(`minimal WebKitGTK program: start to first page command ${peerTime.toFixed(0)} ms ` +
    `(median of ${runs}; all: ${list(minimal)})`);
  console.log(`ratio launcher / minimal, start-up: ${median(ratios).toFixed(2)} (median of the pairs' ratios; ` +
    `quartiles ${quartile(0.25).toFixed(2)}–${quartile(0.75).toFixed(2)}; ratio of the medians ${(time / peerTime).toFixed(2)})`);
  console.log(`launcher: PSS with its web processes ${pss.toFixed(1)} MiB (target < 250 MiB)`);
  console.log(`minimal WebKitGTK program: PSS with its web processes ${peerPss.toFixed(1)} MiB`);
  console.log(`ratio launcher / minimal, PSS: ${(pss / peerPss).toFixed(2)}`);
} finally {
  xvfb.stop();
}
