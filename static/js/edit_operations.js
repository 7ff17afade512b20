// The macro editor's operations on event lists, without the page: each takes a list and
// returns a new one, never changing the events it was given (so the undo history can keep
// every version, sharing the events that did not change).

const PRESS_TYPES = { click_press: 'click_release', key_press: 'key_release' };
const RELEASE_TYPES = { click_release: 'click_press', key_release: 'key_press' };

// Simplify looks this many dropped moves back at most, so a long straight stretch costs
// a bounded amount of work per move.
const SIMPLIFY_LOOK_BACK = 512;

export function isMove(event) {
  return event?.type === 'move';
}

// A press or release of a button or a key.
export function isClick(event) {
  return event?.type in PRESS_TYPES || event?.type in RELEASE_TYPES;
}

// What a press holds down: a key by its name, a button by its.
function heldThing(event) {
  return event.type.startsWith('key_') ? `key|${event.key}` : `button|${event.button}`;
}

// Seconds between the event and the one before it (from the start for the first).
export function waitBefore(events, index) {
  const previous = index > 0 ? events[index - 1].timestamp : 0;
  return events[index].timestamp - previous;
}

// For every press and release, the index of its partner (the release of the same button or
// key after the press, the press before the release); -1 for an unpaired one.
export function pairPartners(events) {
  const partners = new Int32Array(events.length).fill(-1);
  const held = new Map();
  events.forEach((event, index) => {
    if (event.type in PRESS_TYPES) {
      held.set(heldThing(event), index);
    } else if (event.type in RELEASE_TYPES) {
      const key = heldThing(event);
      const press = held.get(key);
      if (press !== undefined) {
        partners[press] = index;
        partners[index] = press;
        held.delete(key);
      }
    }
  });
  return partners;
}

// Removes the events from `first` to `last` (inclusive). Deleting a press or a release
// also deletes its partner, so every press keeps its release. Returns the new list and how
// many events went.
export function deleteRange(events, first, last) {
  const partners = pairPartners(events);
  const gone = new Uint8Array(events.length);
  for (let i = first; i <= last; ++i) {
    gone[i] = 1;
    if (partners[i] >= 0) gone[partners[i]] = 1;
  }
  const kept = events.filter((_, index) => !gone[index]);
  return { events: kept, removed: events.length - kept.length };
}

function shifted(event, deltaS) {
  return { ...event, timestamp: event.timestamp + deltaS };
}

// Sets the wait before event `index` to `waitS` seconds (not below 0); the events after it
// move with it, so the other waits stay as they were.
export function setWait(events, index, waitS) {
  const deltaS = Math.max(0, waitS) - waitBefore(events, index);
  if (deltaS === 0) return events;
  return events.map((event, i) => (i < index ? event : shifted(event, deltaS)));
}

// The list with event `index` replaced by `event`.
export function replaceEvent(events, index, event) {
  return events.map((old, i) => (i === index ? event : old));
}

// A colour wait as the mark hotkey records one: the colour `color` at (x, y), tolerance 16,
// until it appears, 10 s, then stop; its time is `timestamp`.
export function colourWait(x, y, color, timestamp) {
  return {
    type: 'wait_color', x, y, color, tolerance: 16, until: 'appears', timeout: 10.0,
    on_timeout: 'stop', timestamp,
  };
}

// Inserts `event` before event `index` (at the end past the last one), at that event's time,
// so the event there follows as soon as the wait ends.
export function insertBefore(events, index, makeEvent) {
  const at = Math.max(0, Math.min(index, events.length));
  const timestamp = at < events.length ? events[at].timestamp
    : events.length > 0 ? events[events.length - 1].timestamp : 0;
  return [...events.slice(0, at), makeEvent(timestamp), ...events.slice(at)];
}

// The index after the last event trim keeps.
function trimmedEnd(events) {
  let lastClick = -1;  // the last click or key
  events.forEach((event, index) => { if (isClick(event)) lastClick = index; });
  let end = events.length;
  if (lastClick >= 0) {
    while (end > lastClick + 1 && isMove(events[end - 1])) --end;
  }
  return end;
}

// Whether trim would change the list.
export function canTrim(events) {
  return events.length > 0 && (events[0].timestamp !== 0 || trimmedEnd(events) < events.length);
}

// Drops the idle time before the first event (the list then starts at 0) and the moves
// after the last click or key (on the way to a Stop button).
export function trim(events) {
  const end = trimmedEnd(events);
  const startS = end > 0 ? events[0].timestamp : 0;
  if (startS === 0 && end === events.length) return events;
  const kept = events.slice(0, end);
  return startS === 0 ? kept : kept.map((event) => shifted(event, -startS));
}

function hasPoint(event) {
  return Number.isFinite(event?.x) && Number.isFinite(event?.y);
}

// The distance from point p to the segment from a to b.
function distanceToSegment(p, a, b) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const lengthSquared = dx * dx + dy * dy;
  let t = lengthSquared === 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Drops the moves that lie within `tolerancePx` of the line between the events kept on
// either side of them; clicks and every event without a point stay, and so do the first
// and the last event. Returns the new list.
export function simplifyMoves(events, tolerancePx) {
  if (!(tolerancePx > 0) || events.length < 3) return events;
  const kept = [events[0]];
  let anchor = events[0];
  let dropped = [];
  for (let i = 1; i < events.length - 1; ++i) {
    const event = events[i];
    const next = events[i + 1];
    const droppable = isMove(event) && hasPoint(event) && hasPoint(anchor) && hasPoint(next) &&
      dropped.length < SIMPLIFY_LOOK_BACK &&
      distanceToSegment(event, anchor, next) <= tolerancePx &&
      dropped.every((point) => distanceToSegment(point, anchor, next) <= tolerancePx);
    if (droppable) {
      dropped.push(event);
    } else {
      kept.push(event);
      anchor = event;
      dropped = [];
    }
  }
  kept.push(events[events.length - 1]);
  return kept;
}

export function countMoves(events) {
  let count = 0;
  for (const event of events) if (isMove(event)) ++count;
  return count;
}

// Versions of the list with undo and redo. `applied` marks the version the program has,
// so the editor knows whether there are edits to lose.
export class EditHistory {
  constructor(events, limit = 100) {
    this.versions = [{ events, what: 'Opened' }];
    this.position = 0;
    this.appliedVersion = this.versions[0];
    this.limit = limit;
  }

  get events() { return this.versions[this.position].events; }
  get canUndo() { return this.position > 0; }
  get canRedo() { return this.position < this.versions.length - 1; }
  get undoLabel() { return this.canUndo ? this.versions[this.position].what : ''; }
  get redoLabel() { return this.canRedo ? this.versions[this.position + 1].what : ''; }
  get unapplied() { return this.versions[this.position] !== this.appliedVersion; }

  // A new version after an edit described by `what`; a list that did not change is none.
  record(events, what) {
    if (events === this.events) return false;
    this.versions.splice(this.position + 1);
    this.versions.push({ events, what });
    if (this.versions.length > this.limit) this.versions.shift();
    this.position = this.versions.length - 1;
    return true;
  }

  undo() {
    if (this.canUndo) --this.position;
    return this.events;
  }

  redo() {
    if (this.canRedo) ++this.position;
    return this.events;
  }

  markApplied() {
    this.appliedVersion = this.versions[this.position];
  }
}
