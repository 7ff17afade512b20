// Real pointer and key input on the program's X server, as a user's hand would give it.
import { execFileSync } from 'node:child_process';

export function xdotool(display, ...args) {
  execFileSync('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display } });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Moves the pointer through `points`, slower than the recorder's 50 ms thinning so that
// most points become move events. The recorder thins by the time a move reaches it, so a
// busy machine may still deliver two of them closer together: use movePointerThroughRecorded
// where every point must be kept.
export async function movePointerThrough(display, points, gapMs = 80) {
  for (const [x, y] of points) {
    xdotool(display, 'mousemove', x, y);
    await sleep(gapMs);
  }
}

// Moves the pointer to each of `points` and stays near it (a pixel to and fro) until the
// recording counts one more event, so that every point is recorded whatever the delivery
// timing. `eventCount` reads the recording's event count.
export async function movePointerThroughRecorded(display, points, eventCount, timeoutMs = 10_000) {
  for (const [x, y] of points) {
    const before = await eventCount();
    const end = Date.now() + timeoutMs;
    for (let nudge = 0; (await eventCount()) === before; nudge ^= 1) {
      if (Date.now() > end) throw new Error(`the move to ${x},${y} was never recorded`);
      xdotool(display, 'mousemove', x + nudge, y);
      await sleep(60);
    }
  }
}
