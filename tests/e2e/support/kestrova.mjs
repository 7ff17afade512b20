// The real program as a user runs it: its own data folder (HOME), its own X server, no
// browser launch, and a free port of its own (KESTROVA_PORT).
import { spawn } from 'node:child_process';
import {
  mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync,
} from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { xdotool } from './input.mjs';

export const PAGE_HOST = '127.0.0.1';
const PORT_WAIT_MS = 120_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The input hooks start a few seconds after the server: wait until the default record key
// (F2) starts a recording and pointer motion reaches it, then leave the program idle.
async function waitForInputHooks(program, display) {
  const status = () => program.api('/api/status');
  const end = Date.now() + 20_000;
  let x = 10;
  while (!(await status()).recording) {
    if (Date.now() > end) throw new Error('The keyboard hook did not start');
    xdotool(display, 'key', 'F2');
    await sleep(200);
  }
  while ((await status()).event_count === 0) {
    if (Date.now() > end) throw new Error('The mouse hook did not start');
    xdotool(display, 'mousemove', (x = x === 10 ? 20 : 10), 10);
    await sleep(100);
  }
  await program.api('/api/record', { action: 'stop' });
  await program.api('/api/clear', {});
}

// A loopback port nothing listens on at the moment of asking.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, PAGE_HOST, () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// True when process `pid` itself holds the listening socket on 127.0.0.1:`port`, so that
// the tests talk to the program they started and never to another copy.
function listensOn(pid, port) {
  const wanted = `0100007F:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  const inodes = readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[1] === wanted && fields[3] === '0A')
    .map((fields) => `socket:[${fields[9]}]`);
  if (inodes.length === 0) return false;
  try {
    return readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        return inodes.includes(readlinkSync(`/proc/${pid}/fd/${fd}`));
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

export async function startKestrova({ binary, display, environment = {} }) {
  if (!binary) throw new Error('KESTROVA_BINARY names no program');
  const port = await freePort();
  const home = mkdtempSync(path.join(os.tmpdir(), 'kestrova-page-'));
  const runtimeDir = path.join(home, 'runtime');
  mkdirSync(runtimeDir, { mode: 0o700 });
  const child = spawn(binary, [], {
    env: {
      ...process.env,
      HOME: home,
      DISPLAY: display,
      // No session bus, so no tray icon turns up in the desktop of whoever runs the tests.
      XDG_RUNTIME_DIR: runtimeDir,
      // Starting at login writes its autostart entry here, never into the tester's session.
      XDG_CONFIG_HOME: path.join(home, '.config'),
      DBUS_SESSION_BUS_ADDRESS: 'disabled:',
      WAYLAND_DISPLAY: '',
      XDG_SESSION_TYPE: '',
      KESTROVA_BROWSER: 'true',
      KESTROVA_UPDATE_URL: '',
      KESTROVA_PORT: String(port),
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0',
      ...environment,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  let errors = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { errors += chunk; });
  let exited = false;
  child.once('exit', () => { exited = true; });

  const program = {
    home,
    port,
    url: `http://localhost:${port}/`,
    dataDir: path.join(home, '.kestrova'),
    macrosDir: path.join(home, '.kestrova', 'saved_macros'),
    output: () => output,
    errors: () => errors,
    async api(apiPath, body) {
      const response = await fetch(`http://${PAGE_HOST}:${port}${apiPath}`, body === undefined
        ? {}
        : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
      const text = await response.text();
      if (!response.ok) throw new Error(`${apiPath} answered ${response.status}: ${text}`);
      return JSON.parse(text);
    },
    async stop() {
      if (!exited) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGINT');
        await Promise.race([ended, sleep(5000)]);
        if (!exited) child.kill('SIGKILL');
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
  const failure = async (why) => {
    await program.stop();
    return new Error(`${why}\nstdout:\n${output}\nstderr:\n${errors}`);
  };

  const end = Date.now() + PORT_WAIT_MS;
  while (!listensOn(child.pid, port)) {
    if (exited || Date.now() > end || /cannot listen/.test(errors))
      throw await failure(`Kestrova did not start serving the page on its port ${port}.`);
    await sleep(100);
  }
  try {
    await waitForInputHooks(program, display);
  } catch (error) {
    throw await failure(`${error.message}.`);
  }
  return program;
}
