// The real program as a user runs it: its own data folder (HOME), its own X server, no
// browser launch. It serves the page on the fixed address below.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { xdotool } from './input.mjs';

export const PAGE_HOST = '127.0.0.1';
export const PAGE_PORT = 5050;
export const PAGE_URL = `http://localhost:${PAGE_PORT}/`;
const PORT_WAIT_MS = 120_000;

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: PAGE_HOST, port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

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

// Starts the program once: the program, or null when another program took the port first.
async function startOnce({ binary, display, environment }) {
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
      DBUS_SESSION_BUS_ADDRESS: 'disabled:',
      KESTROVA_BROWSER: 'true',
      KESTROVA_UPDATE_URL: '',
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
    dataDir: path.join(home, '.kestrova'),
    macrosDir: path.join(home, '.kestrova', 'saved_macros'),
    output: () => output,
    errors: () => errors,
    async api(apiPath, body) {
      const response = await fetch(`http://${PAGE_HOST}:${PAGE_PORT}${apiPath}`, body === undefined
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

  const probe = `probe-${process.pid}-${Date.now()}`;
  for (let i = 0; i < 150 && !exited; ++i) {
    if (/cannot listen/.test(errors)) {
      await program.stop();
      return null;
    }
    let answered = false;
    try {
      // A failing request, so that a development run logs it.
      await fetch(`http://${PAGE_HOST}:${PAGE_PORT}/api/probe?${probe}`);
      answered = true;
    } catch {
      // Not serving yet.
    }
    if (answered) {
      // Ours logs the request; an answer from another program that took the port is not ours.
      await sleep(200);
      if (!output.includes(`GET /api/probe?${probe} HTTP/1.1" 404`)) {
        await program.stop();
        return null;
      }
      try {
        await waitForInputHooks(program, display);
      } catch (error) {
        throw await failure(`${error.message}.`);
      }
      return program;
    }
    await sleep(100);
  }
  throw await failure('Kestrova did not start serving the page.');
}

export async function startKestrova({ binary, display, environment = {} }) {
  if (!binary) throw new Error('KESTROVA_BINARY names no program');
  // The tests must talk to the program they started, never to another copy. Another test
  // suite's program holds the port only for a while; a program left running, for good.
  const end = Date.now() + PORT_WAIT_MS;
  while (Date.now() < end) {
    if (await portAnswers(PAGE_PORT)) {
      await sleep(250);
      continue;
    }
    const program = await startOnce({ binary, display, environment });
    if (program) return program;
  }
  throw new Error(`Port ${PAGE_PORT} stayed in use (another Kestrova running?); ` +
                  'stop it to run the page tests');
}
