// Real pointer and key input on the program's X server, as a user's hand would give it.
import { execFileSync } from 'node:child_process';

export function xdotool(display, ...args) {
  execFileSync('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display } });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Moves the pointer through `points`, slower than the recorder's 50 ms thinning so that
// every point becomes a move event.
export async function movePointerThrough(display, points, gapMs = 80) {
  for (const [x, y] of points) {
    xdotool(display, 'mousemove', x, y);
    await sleep(gapMs);
  }
}
