// Starts the real launcher under Xvfb through WebKitWebDriver and talks W3C WebDriver to it.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync, chmodSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const artifacts = process.env.DROVANTA_ARTIFACTS ?? join(tmpdir(), 'drovanta-artifacts');

// Every scratch directory of a run (homes with their downloads, wrapper output) goes when the
// process ends.
const scratchDirs = [];
process.once('exit', () => {
  for (const dir of scratchDirs) rmSync(dir, { recursive: true, force: true });
});
function scratchDir(root, prefix) {
  const dir = mkdtempSync(join(root, prefix));
  scratchDirs.push(dir);
  return dir;
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitFor(what, check, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// An X server of our own, so tests never depend on the caller's display.
export async function startXvfb() {
  for (let display = 90 + Math.floor(Math.random() * 100); ; display += 1) {
    if (existsSync(`/tmp/.X11-unix/X${display}`) || existsSync(`/tmp/.X${display}-lock`)) continue;
    const xvfb = spawn('Xvfb', [`:${display}`, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: 'ignore',
    });
    let exited = false;
    xvfb.once('exit', () => { exited = true; });
    try {
      await waitFor('Xvfb', () => exited || existsSync(`/tmp/.X11-unix/X${display}`), 10000);
    } catch (error) {
      xvfb.kill('SIGKILL');
      throw error;
    }
    if (exited) continue;
    return { display: `:${display}`, stop: () => xvfb.kill('SIGTERM') };
  }
}

// A home of its own for every run: settings file, default installation directory.
export function makeHome(root = tmpdir()) {
  const home = scratchDir(root, 'drovanta-e2e-home-');
  mkdirSync(join(home, '.local', 'share'), { recursive: true });
  return home;
}

// The launcher as the driver starts it: a wrapper that records the launcher's exit code and
// output, since the driver does not report them. streams: 'files' (default), 'closed' (no
// standard output or error at all) or 'broken-pipe' (both go to a pipe nobody reads).
function writeWrapper(dir, binary, streams = 'files') {
  const wrapper = join(dir, 'launcher-wrapper.sh');
  const run = {
    files: `"${binary}" "$@" >"${dir}/stdout.txt" 2>"${dir}/stderr.txt"; code=$?`,
    closed: `"${binary}" "$@" >&- 2>&-; code=$?`,
    'broken-pipe': `"${binary}" "$@" 2>&1 | true; code=\${PIPESTATUS[0]}`,
  }[streams];
  writeFileSync(wrapper, `#!/bin/bash\n${run}\necho $code >"${dir}/exit-code.txt"\n`);
  chmodSync(wrapper, 0o755);
  return wrapper;
}

export class Session {
  constructor(base, id, capabilities, runDir, driver, display) {
    Object.assign(this, { base, id, capabilities, runDir, driver, display });
  }

  async command(method, path, body, timeoutMs = 30000) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // The script's last argument is the callback; the result is whatever it is called with.
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }

  // Awaits a promise-returning function body inside the page; returns {ok, value|error}.
  settle(body, args = []) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(async () => { ${body} })
         .then((value) => done({ ok: true, value: value ?? null }),
               (error) => done({ ok: false, error, type: typeof error }));`,
      args,
    );
  }

  async waitForScript(what, script, timeoutMs = 15000) {
    await waitFor(what, async () => Boolean(await this.execute(script)), timeoutMs);
  }

  async find(selector) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(found)[0];
  }

  async click(selector) {
    const element = await this.find(selector);
    await this.command('POST', `/element/${element}/click`, {});
  }

  // The element's text content (also while it fades in, when the driver's visible text is empty).
  text(selector) {
    return this.execute('return document.querySelector(arguments[0])?.textContent ?? null;', [selector]);
  }

  // What the player sees: the launcher's window area of the screen, native boxes included.
  // Taken from the X server rather than through the driver, whose screenshots stall in
  // WebKit's non-composited mode once a script has answered asynchronously.
  async screenshot(name) {
    mkdirSync(artifacts, { recursive: true });
    const file = join(artifacts, `${name}.png`);
    const main = xWindows(this.display)
      .split('\n')
      .map((line) => line.match(/"Drovanta Launcher".*\s(1280x720)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/))
      .find(Boolean);
    if (!main) throw new Error('the launcher window is not on the screen');
    execFileSync('import', ['-display', this.display, '-window', 'root',
      '-crop', `${main[1]}+${main[2]}+${main[3]}`, '+repage', file]);
    return file;
  }

  // A screenshot once the page has painted something (a blank screen is one flat colour).
  async paintedScreenshot(name, timeoutMs = 15000) {
    let file;
    await waitFor('the page to paint', async () => {
      file = await this.screenshot(name);
      return !pngIsBlank(file);
    }, timeoutMs);
    return file;
  }

  exitCode() {
    const file = join(this.runDir, 'exit-code.txt');
    return existsSync(file) ? Number(readFileSync(file, 'utf8').trim()) : null;
  }

  output() {
    const read = (name) => {
      const file = join(this.runDir, name);
      return existsSync(file) ? readFileSync(file, 'utf8') : '';
    };
    return { stdout: read('stdout.txt'), stderr: read('stderr.txt') };
  }

  async waitForExit(timeoutMs = 10000) {
    await waitFor('the launcher to exit', () => this.exitCode() !== null, timeoutMs);
    return this.exitCode();
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, {
        method: 'DELETE',
        signal: AbortSignal.timeout(10000),
      });
    } catch {
      // The launcher may already be gone.
    }
    this.driver.kill('SIGTERM');
  }
}

// Starts the driver and, through it, the launcher. env reaches the launcher (the driver passes
// its own environment on).
export async function launch({ display, env = {}, streams }) {
  const binary = process.env.DROVANTA_BINARY;
  if (!binary) throw new Error('DROVANTA_BINARY is not set');
  const runDir = scratchDir(tmpdir(), 'drovanta-e2e-run-');
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, DISPLAY: display, DROVANTA_AUTOMATION: '1', ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driver.stderr.on('data', (chunk) => { driverLog += chunk; });
  const base = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver', async () => {
    try {
      return (await fetch(`${base}/status`)).ok;
    } catch {
      return false;
    }
  });
  const response = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: writeWrapper(runDir, binary, streams), args: [] },
        },
      },
    }),
    signal: AbortSignal.timeout(30000),
  });
  const json = await response.json();
  if (!response.ok) {
    driver.kill('SIGKILL');
    throw new Error(`session not created: ${JSON.stringify(json.value)} ${driverLog}`);
  }
  return new Session(base, json.value.sessionId, json.value.capabilities, runDir, driver, display);
}

// Whether a PNG has more than one colour (a blank page is one flat colour).
export function pngIsBlank(file) {
  const deviation = execFileSync('convert', [file, '-format', '%[fx:standard_deviation]', 'info:'])
    .toString()
    .trim();
  return Number(deviation) < 0.001;
}

export function xWindows(display) {
  return execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display } })
    .toString();
}

// The launcher in a home of its own (settings file, default installation directory).
export function launchInFreshHome({ display, env = {}, streams, homeRoot }) {
  const home = makeHome(homeRoot);
  const session = launch({
    display,
    env: { HOME: home, XDG_DATA_HOME: `${home}/.local/share`, ...env },
    streams,
  });
  return session.then((started) => Object.assign(started, { home }));
}
