// Start-up time and memory of the launcher, beside a bare WebKitGTK browser (MiniBrowser)
// showing the same page.
//
//   node bench/startup_bench.mjs [runs]      (DROVANTA_BINARY, default build/drovanta-launcher)
//
// Time: from starting the process to the page's first command (get_launcher_config, which logs
// "Loaded config from" when a settings file exists), so it covers the page's first script.
// Memory: PSS of the process and all its descendants (web, network and GPU processes), from
// /proc/<pid>/smaps_rollup, once the page has settled.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { startXvfb } from '../tests/e2e/support/harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.DROVANTA_BUILD_DIR ?? join(root, 'build');
const binary = process.env.DROVANTA_BINARY ?? join(build, 'drovanta-launcher');
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const runs = Number(process.argv[2] ?? 5);
const settleMs = 4000;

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

async function measureLauncher(display) {
  const home = makeHome();
  const started = process.hrtime.bigint();
  const child = spawn(binary, [], {
    env: { ...process.env, DISPLAY: display, HOME: home, XDG_DATA_HOME: `${home}/.local/share` },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const firstCommandMs = await new Promise((resolveTime, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no first command within 30 s')), 30000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('Loaded config from')) {
        clearTimeout(timer);
        resolveTime(Number(process.hrtime.bigint() - started) / 1e6);
      }
    });
  });
  await sleep(settleMs);
  const pss = pssMiB(child.pid);
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  rmSync(home, { recursive: true, force: true });
  return { firstCommandMs, pss };
}

async function measureMiniBrowser(display, pageDir) {
  const child = spawn(miniBrowser, [`file://${pageDir}/index.html`], {
    env: { ...process.env, DISPLAY: display },
    stdio: 'ignore',
  });
  await sleep(settleMs + 1000);
  const pss = pssMiB(child.pid);
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  return { pss };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const xvfb = await startXvfb();
try {
  const launcher = [];
  for (let i = 0; i < runs; i += 1) launcher.push(await measureLauncher(xvfb.display));
  const time = median(launcher.map((r) => r.firstCommandMs));
  const pss = median(launcher.map((r) => r.pss));
  console.log(`launcher: start to first page command ${time.toFixed(0)} ms (median of ${runs}; ` +
    `all: ${launcher.map((r) => r.firstCommandMs.toFixed(0)).join(', ')})`);
  console.log(`launcher: PSS with its web processes ${pss.toFixed(1)} MiB (target < 250 MiB)`);
  const pageDir = join(build, 'page-dist');
  try {
    execFileSync('test', ['-f', join(pageDir, 'index.html')]);
    const peer = [];
    for (let i = 0; i < Math.min(runs, 3); i += 1) peer.push(await measureMiniBrowser(xvfb.display, pageDir));
    const peerPss = median(peer.map((r) => r.pss));
    console.log(`MiniBrowser (same page from disk): PSS ${peerPss.toFixed(1)} MiB`);
    console.log(`ratio launcher / MiniBrowser PSS: ${(pss / peerPss).toFixed(2)}`);
  } catch {
    console.log('MiniBrowser comparison skipped (no page build or no MiniBrowser)');
  }
} finally {
  xvfb.stop();
}
