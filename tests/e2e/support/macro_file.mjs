// Writes a macro file the way the program saves one, for tests that need a known macro.
import { writeFileSync } from 'node:fs';
import path from 'node:path';

// A walk around a rectangle with a left click at each corner: `corners` moves and clicks,
// one event every `gapS` seconds.
export function cornerWalkEvents({ corners = 8, gapS = 0.4 } = {}) {
  const points = [[200, 200], [900, 220], [880, 700], [240, 680]];
  const events = [];
  let time = 0;
  for (let i = 0; i < corners; ++i) {
    const [x, y] = points[i % points.length];
    time += gapS;
    events.push({ type: 'move', x, y, timestamp: time });
    events.push({ type: 'click_press', x, y, button: 'Button.left', timestamp: time + 0.05 });
    events.push({ type: 'click_release', x, y, button: 'Button.left', timestamp: time + 0.1 });
  }
  return events;
}

// An hour's recording as the recorder makes one: a move every 50 ms, a left click every 30
// seconds, three seconds idle at the start: 72,000 events.
export function oneHourEvents() {
  const events = [];
  let time = 3;
  let x = 960;
  let y = 540;
  for (let i = 0; events.length < 72_000; ++i) {
    time += 0.05;
    x = Math.max(0, Math.min(1919, x + ((i * 37) % 41) - 20));
    y = Math.max(0, Math.min(1079, y + ((i * 53) % 31) - 15));
    if (i % 600 === 599) {
      events.push({ type: 'click_press', x, y, button: 'Button.left', timestamp: time });
      events.push({ type: 'click_release', x, y, button: 'Button.left', timestamp: time + 0.025 });
    } else {
      events.push({ type: 'move', x, y, timestamp: time });
    }
  }
  return events;
}

export function writeMacroFile(macrosDir, name, events, settings) {
  const macro = {
    name,
    created: '2025-01-31T14:05:09.123456',
    events,
    stats: {
      recording: false, playing: false, has_recording: events.length > 0,
      event_count: events.length,
      clicks: Math.floor(events.filter((e) => e.type !== 'move').length / 2),
      movements: events.filter((e) => e.type === 'move').length,
      duration: events.length ? events[events.length - 1].timestamp : 0,
      loop_enabled: false, loop_count: 0,
    },
  };
  if (settings) macro.humanization_settings = settings;
  writeFileSync(path.join(macrosDir, `${name}.json`), JSON.stringify(macro, null, 2));
}
