// The editor's operations on event lists, without a browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  EditHistory, canTrim, colourWait, deleteRange, insertBefore, replaceEvent, setWait, simplifyMoves,
  trim, waitBefore,
} from '../../static/js/edit_operations.js';

const move = (x, y, timestamp) => ({ type: 'move', x, y, timestamp });
const press = (x, y, timestamp, button = 'Button.left') =>
  ({ type: 'click_press', x, y, button, timestamp });
const release = (x, y, timestamp, button = 'Button.left') =>
  ({ type: 'click_release', x, y, button, timestamp });

// A small recording: an idle start, a walk to a left click, a right click held across a
// move, and the walk to the Stop button at the end.
const RECORDING = Object.freeze([
  move(0, 0, 2.0),        // 0
  move(10, 0, 2.1),       // 1
  move(20, 0.4, 2.2),     // 2
  press(30, 0, 2.3),      // 3
  release(30, 0, 2.4),    // 4
  press(30, 0, 3.0, 'Button.right'),    // 5
  move(40, 0, 3.1),                     // 6
  release(40, 0, 3.2, 'Button.right'),  // 7
  move(50, 10, 3.5),      // 8
  move(60, 20, 3.6),      // 9
].map(Object.freeze));

const types = (events) => events.map((event) => `${event.type}@${event.x}`);

test('a colour wait goes in before the selected event, at its time, leaving the rest alone', () => {
  const cases = [
    { name: 'before a click', index: 3, timestamp: 2.3 },
    { name: 'before the first event', index: 0, timestamp: 2.0 },
    { name: 'past the end', index: 10, timestamp: 3.6 },
  ];
  for (const { name, index, timestamp } of cases) {
    const events = insertBefore(RECORDING, index, (at) => colourWait(5, 6, '#1E90FF', at));
    assert.equal(events.length, RECORDING.length + 1, name);
    assert.deepEqual(events[index], {
      type: 'wait_color', x: 5, y: 6, color: '#1E90FF', tolerance: 16, until: 'appears',
      timeout: 10, on_timeout: 'stop', timestamp,
    }, name);
    assert.deepEqual([...events.slice(0, index), ...events.slice(index + 1)], [...RECORDING], name);
    // The event it went before follows the moment the wait ends.
    if (index < RECORDING.length) assert.equal(waitBefore(events, index + 1), 0, name);
  }
  assert.deepEqual(insertBefore([], 0, (at) => colourWait(1, 2, '#000000', at)).map((e) => e.timestamp), [0]);
  const replaced = replaceEvent(RECORDING, 2, move(1, 1, 2.2));
  assert.deepEqual(replaced[2], move(1, 1, 2.2));
  assert.equal(replaced[3], RECORDING[3]);
  // Trim keeps a colour wait after the last click; only moves go.
  const tail = [...RECORDING.slice(0, 5), colourWait(5, 6, '#1E90FF', 2.5), move(0, 0, 2.6)];
  assert.deepEqual(types(trim(tail)).slice(-1), ['wait_color@5']);
});

test('delete takes the partner of every press or release it meets', () => {
  const cases = [
    { name: 'moves alone', first: 1, last: 2, gone: [1, 2] },
    { name: 'a press takes its release', first: 3, last: 3, gone: [3, 4] },
    { name: 'a release takes its press', first: 7, last: 8, gone: [5, 7, 8] },
    { name: 'a range across both pairs', first: 4, last: 5, gone: [3, 4, 5, 7] },
    { name: 'everything', first: 0, last: 9, gone: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9] },
  ];
  for (const { name, first, last, gone } of cases) {
    const { events, removed } = deleteRange(RECORDING, first, last);
    const expected = RECORDING.filter((_, index) => !gone.includes(index));
    assert.deepEqual(events, expected, name);
    assert.equal(removed, gone.length, name);
  }
});

test('trim drops the idle start and the moves after the last click', () => {
  const trimmed = trim(RECORDING);
  assert.deepEqual(types(trimmed), types(RECORDING.slice(0, 8)));
  assert.equal(trimmed[0].timestamp, 0);
  assert.ok(Math.abs(trimmed[7].timestamp - 1.2) < 1e-9);
  // Without clicks only the start moves; a list that needs nothing stays the same list.
  const moves = [move(1, 1, 0.5), move(2, 2, 0.75)];
  assert.deepEqual(trim(moves), [move(1, 1, 0), move(2, 2, 0.25)]);
  const done = trim(RECORDING);
  assert.equal(trim(done), done);
  assert.equal(canTrim(done), false);
  assert.equal(canTrim(RECORDING), true);
  assert.equal(canTrim([move(1, 1, 0), press(1, 1, 1), release(1, 1, 2), move(2, 2, 3)]), true);
  assert.deepEqual(trim([]), []);
});

const key = (type, name, timestamp) => ({ type, x: 5, y: 5, key: name, timestamp });

test('keys pair by their name, apart from buttons, for delete and trim', () => {
  const typed = [
    move(0, 0, 0),                          // 0
    key('key_press', 'SHIFT', 0.1),         // 1
    press(5, 5, 0.2),                       // 2
    key('key_press', 'a', 0.3),             // 3
    key('key_release', 'a', 0.4),           // 4
    release(5, 5, 0.5),                     // 5
    key('key_release', 'SHIFT', 0.6),       // 6
    { type: 'scroll', x: 5, y: 5, dx: 0, dy: 1, timestamp: 0.7 },  // 7
    move(9, 9, 0.8),                        // 8
  ];
  const cases = [
    { name: 'a key press takes its release', first: 3, last: 3, gone: [3, 4] },
    { name: 'a key release takes its press', first: 6, last: 6, gone: [1, 6] },
    { name: 'a button leaves the keys held across it', first: 2, last: 2, gone: [2, 5] },
    { name: 'a scroll goes alone', first: 7, last: 7, gone: [7] },
  ];
  for (const { name, first, last, gone } of cases) {
    const { events, removed } = deleteRange(typed, first, last);
    assert.deepEqual(events, typed.filter((_, index) => !gone.includes(index)), name);
    assert.equal(removed, gone.length, name);
  }
  // The last key counts as the last click: only the moves after it go.
  const keysLast = [move(0, 0, 0), key('key_press', 'a', 1), key('key_release', 'a', 2),
                    move(1, 1, 3), move(2, 2, 4)];
  assert.deepEqual(trim(keysLast), keysLast.slice(0, 3));
});

test('a changed wait moves the later events with it', () => {
  const longer = setWait(RECORDING, 5, 1.6);  // was 0.6
  longer.slice(0, 5).forEach((event, i) => assert.equal(event, RECORDING[i]));
  longer.slice(5).forEach((event, i) =>
    assert.ok(Math.abs(event.timestamp - (RECORDING[i + 5].timestamp + 1)) < 1e-9));
  // The first event's wait counts from the start; a wait is never negative.
  assert.equal(setWait(RECORDING, 0, 0)[0].timestamp, 0);
  assert.equal(setWait(RECORDING, 3, -5)[3].timestamp, RECORDING[2].timestamp);
  assert.equal(setWait(RECORDING, 3, waitBefore(RECORDING, 3)), RECORDING, 'the same wait');
});

test('simplify drops only moves near the line through the kept neighbours', () => {
  // Move 2 is 0.4 px off the line: gone at 1 px, kept at 0.25 px. Moves 6 and 8 lie on
  // their lines; clicks and the ends always stay.
  const kept = (indices) => indices.map((i) => RECORDING[i]);
  assert.deepEqual(simplifyMoves(RECORDING, 1), kept([0, 3, 4, 5, 7, 9]));
  assert.deepEqual(simplifyMoves(RECORDING, 0.25), kept([0, 2, 3, 4, 5, 7, 9]));
  assert.equal(simplifyMoves(RECORDING, 0), RECORDING);

  // A long zigzag of ±2 px: every dropped move stays within the tolerance of the segment
  // between its kept neighbours, checked against the original points.
  const zigzag = Array.from({ length: 5000 }, (_, i) => move(i, i % 2 === 0 ? 2 : -2, i / 20));
  for (const tolerancePx of [1, 3, 50]) {
    const kept = simplifyMoves(zigzag, tolerancePx);
    const keptAt = kept.map((event) => event.x);
    for (let k = 0; k + 1 < kept.length; ++k) {
      const [a, b] = [kept[k], kept[k + 1]];
      for (let x = keptAt[k] + 1; x < keptAt[k + 1]; ++x) {
        const p = zigzag[x];
        const t = (p.x - a.x) / (b.x - a.x);
        const distance = Math.abs(p.y - (a.y + t * (b.y - a.y)));
        assert.ok(distance <= tolerancePx + 1e-9, `${tolerancePx} px: move ${x} is ${distance} px off`);
      }
    }
    if (tolerancePx === 1) assert.equal(kept.length, zigzag.length);
    if (tolerancePx === 50) assert.ok(kept.length < 20, `${kept.length} kept at 50 px`);
  }
});

test('undo and redo walk the versions; a new edit drops the undone ones', () => {
  const history = new EditHistory(RECORDING);
  assert.equal(history.canUndo, false);
  assert.equal(history.unapplied, false);
  const trimmed = trim(RECORDING);
  assert.equal(history.record(trimmed, 'Trim'), true);
  assert.equal(history.record(trimmed, 'Trim again'), false, 'an edit that changed nothing');
  const shorter = deleteRange(trimmed, 0, 0).events;
  history.record(shorter, 'Delete');
  assert.equal(history.undoLabel, 'Delete');
  assert.equal(history.undo(), trimmed);
  assert.equal(history.redoLabel, 'Delete');
  assert.equal(history.redo(), shorter);
  history.undo();
  history.undo();
  assert.equal(history.events, RECORDING);
  assert.equal(history.unapplied, false);
  history.record(setWait(RECORDING, 1, 3), 'Wait');
  assert.equal(history.canRedo, false);
  assert.equal(history.unapplied, true);
  history.markApplied();
  assert.equal(history.unapplied, false);
  history.undo();
  assert.equal(history.unapplied, true, 'the program has the version undone');

  const short = new EditHistory([], 3);
  for (let i = 1; i <= 5; ++i) short.record([move(i, i, 0)], `edit ${i}`);
  short.undo();
  short.undo();
  assert.equal(short.canUndo, false, 'only the last versions are kept');
  assert.deepEqual(short.events, [move(3, 3, 0)]);
});
