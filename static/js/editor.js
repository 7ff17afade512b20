// The macro editor: opens on the program's current events (GET /api/events), edits a copy
// with undo and redo, and sends the result back with Apply (POST /api/events) together with
// the version of the list it read, so it never replaces a macro it did not read. The status
// record's `events_version` tells it at once when the macro changed under it.

import { callApi } from './api.js';
import { isEnabled, setEnabled } from './button_state.js';
import { confirmAction } from './confirm_dialog.js';
import {
  EditHistory, canTrim, colourWait, countMoves, deleteRange, insertBefore, replaceEvent, setWait,
  simplifyMoves, trim, waitBefore,
} from './edit_operations.js';
import { EventGrid } from './event_grid.js';
import { plural } from './format.js';
import { reportFailure, showError, showInfo } from './messages.js';
import { showEditedEvents, stopShowingEditedEvents } from './preview.js';

const SIMPLIFY_DELAY_MS = 60;

const editor = document.getElementById('editor');
const openButton = document.getElementById('edit-button');
const summary = document.getElementById('editor-summary');
const changedNotice = document.getElementById('editor-changed');
const reloadButton = document.getElementById('edit-reload');
const controls = {
  undo: document.getElementById('edit-undo'),
  redo: document.getElementById('edit-redo'),
  remove: document.getElementById('edit-delete'),
  trim: document.getElementById('edit-trim'),
  simplify: document.getElementById('edit-simplify'),
  apply: document.getElementById('edit-apply'),
  close: document.getElementById('edit-close'),
};
const waitForm = document.getElementById('wait-form');
const waitInput = document.getElementById('wait-input');
const waitLabel = document.getElementById('wait-label');
const colourForm = document.getElementById('color-wait-form');
const colourLegend = document.getElementById('color-wait-legend');
const colourFields = {
  color: document.getElementById('color-wait-color'),
  x: document.getElementById('color-wait-x'),
  y: document.getElementById('color-wait-y'),
  tolerance: document.getElementById('color-wait-tolerance'),
  until: document.getElementById('color-wait-until'),
  timeout: document.getElementById('color-wait-timeout'),
  on_timeout: document.getElementById('color-wait-on-timeout'),
};
const addForm = document.getElementById('add-color-wait-form');
const addX = document.getElementById('add-color-wait-x');
const addY = document.getElementById('add-color-wait-y');
const tolerance = document.getElementById('simplify-tolerance');
const toleranceValue = document.getElementById('simplify-value');
const simplifyResult = document.getElementById('simplify-result');

let history = null;
let grid = null;
// The version of the list the editor read (or last applied); versions only grow.
let readVersion = null;
// While the editor's own read or Apply is on its way, the versions the status shows are
// its own doing.
let requestInFlight = false;
let programIdle = true;
let simplifyTimer = 0;
let simplifyShown = { events: null, tolerancePx: NaN };
let onApplied = () => {};


function describeSelection({ first, last }) {
  if (history.events.length === 0) return 'no events';
  return first === last ? `event ${first + 1} selected` : `events ${first + 1}–${last + 1} selected`;
}

// How many moves would remain, worked out again only when the list or the tolerance changed.
function showSimplifyResult() {
  simplifyTimer = 0;
  if (!history) return;
  const events = history.events;
  const tolerancePx = Number(tolerance.value);
  if (simplifyShown.events === events && simplifyShown.tolerancePx === tolerancePx) return;
  simplifyShown = { events, tolerancePx };
  toleranceValue.textContent = `${tolerancePx} px`;
  const removed = events.length - simplifyMoves(events, tolerancePx).length;
  const moves = countMoves(events);
  simplifyResult.textContent = `${plural(moves - removed, 'move remains', 'moves remain')} of ${moves}`;
  setEnabled(controls.simplify, removed > 0, 'No move lies that close to its neighbours’ line');
}

// After the list has been drawn, and once a slider drag pauses.
function scheduleSimplifyResult() {
  clearTimeout(simplifyTimer);
  simplifyTimer = setTimeout(showSimplifyResult, SIMPLIFY_DELAY_MS);
}

// Brings every part of the editor up to date with the current version and selection.
function render() {
  const events = history.events;
  const selection = grid.selection;
  summary.textContent = `${plural(events.length, 'event', 'events')} · ${describeSelection(selection)}` +
    (history.unapplied ? ' · edits not applied' : '');
  setEnabled(controls.undo, history.canUndo, 'Nothing to undo');
  controls.undo.querySelector('.button-label').textContent =
    history.canUndo ? `Undo ${history.undoLabel.toLowerCase()}` : 'Undo';
  setEnabled(controls.redo, history.canRedo, 'Nothing to redo');
  controls.redo.querySelector('.button-label').textContent =
    history.canRedo ? `Redo ${history.redoLabel.toLowerCase()}` : 'Redo';
  setEnabled(controls.remove, events.length > 0, 'No events to delete');
  setEnabled(controls.trim, canTrim(events), 'Nothing to trim');
  const changed = !changedNotice.hidden;
  setEnabled(controls.apply, history.unapplied && programIdle && !changed,
             changed ? 'The macro changed: reload the events first'
               : programIdle ? 'No edits to apply' : 'Stop the recording or playback first');
  const hasEvent = events.length > 0;
  waitInput.disabled = !hasEvent;
  waitForm.querySelector('button').disabled = !hasEvent;
  waitLabel.textContent = hasEvent ? `Wait before event ${selection.active + 1} (s)` : 'Wait before an event (s)';
  if (hasEvent && document.activeElement !== waitInput)
    waitInput.value = waitBefore(events, selection.active).toFixed(3);
  showColourWait(events[selection.active], selection.active);
  scheduleSimplifyResult();
  showEditedEvents(events, selection);
}

// The selected event's fields in the colour-wait form when it is a colour wait; the form is
// filled again only when another event (or another version of it) is selected.
let colourShown = null;
function showColourWait(event, index) {
  const isWait = event?.type === 'wait_color';
  colourForm.hidden = !isWait;
  if (!isWait || colourShown === event) return;
  colourShown = event;
  colourLegend.textContent = `Colour wait (event ${index + 1})`;
  colourFields.color.value = /^#[0-9a-f]{6}$/i.test(event.color) ? event.color.toLowerCase() : '#000000';
  for (const name of ['x', 'y', 'tolerance', 'timeout']) colourFields[name].value = String(event[name] ?? '');
  colourFields.until.value = event.until === 'disappears' ? 'disappears' : 'appears';
  colourFields.on_timeout.value = event.on_timeout === 'continue' ? 'continue' : 'stop';
}

function setColourWait(submitted) {
  submitted.preventDefault();
  if (!colourForm.reportValidity()) return;
  const index = grid.selection.active;
  const old = history.events[index];
  if (old?.type !== 'wait_color') return;
  const changed = {
    ...old,
    x: Number(colourFields.x.value),
    y: Number(colourFields.y.value),
    color: colourFields.color.value.toUpperCase(),
    tolerance: Number(colourFields.tolerance.value),
    until: colourFields.until.value,
    timeout: Number(colourFields.timeout.value),
    on_timeout: colourFields.on_timeout.value,
  };
  if (edit(replaceEvent(history.events, index, changed), 'Colour wait change'))
    showInfo(`Colour wait ${index + 1} now waits for ${changed.color} at (${changed.x}, ${changed.y})`);
}

async function addColourWait(submitted) {
  submitted.preventDefault();
  if (!addForm.reportValidity()) return;
  const x = Number(addX.value);
  const y = Number(addY.value);
  const answer = await reportFailure('The colour there could not be read',
                                     () => callApi(`/api/pixel?x=${x}&y=${y}`));
  if (!answer || !history) return;
  const index = history.events.length === 0 ? 0 : grid.selection.active;
  const events = insertBefore(history.events, index,
                              (timestamp) => colourWait(answer.x, answer.y, answer.color, timestamp));
  if (edit(events, 'Add colour wait', index))
    showInfo(`Added a colour wait for ${answer.color} at (${answer.x}, ${answer.y}) as event ${index + 1}`);
}

// One edit: the new list becomes a version of its own, the selection stays at `active`.
function edit(events, what, active = grid.selection.active) {
  if (!history.record(events, what)) return false;
  grid.setEvents(history.events, active);
  return true;
}

function deleteSelection() {
  if (!isEnabled(controls.remove)) return;
  const { first, last } = grid.selection;
  const { events, removed } = deleteRange(history.events, first, last);
  edit(events, 'Delete', first);
  const partners = removed - (last - first + 1);
  showInfo(`Deleted ${plural(removed, 'event', 'events')}` +
           (partners > 0 ? ` (with ${plural(partners, 'paired press or release', 'paired presses and releases')})` : ''));
}

function undo() {
  if (!history.canUndo) return;
  grid.setEvents(history.undo());
}

function redo() {
  if (!history.canRedo) return;
  grid.setEvents(history.redo());
}

function showChanged(changed) {
  if (changedNotice.hidden !== changed) return;
  changedNotice.hidden = !changed;
  if (history) render();
}

// Reads the program's events into a fresh history: nothing of an earlier one (its edits,
// its undo steps) is carried into the list read.
async function readEvents() {
  requestInFlight = true;
  try {
    const answer = await reportFailure('The events could not be read', () => callApi('/api/events'));
    if (!answer) return false;
    readVersion = answer.version;
    history = new EditHistory(answer.events);
    changedNotice.hidden = true;
    return true;
  } finally {
    requestInFlight = false;
  }
}

async function apply() {
  if (!isEnabled(controls.apply)) return;
  const applied = history.events;
  requestInFlight = true;
  let answer;
  try {
    answer = await callApi('/api/events', { version: readVersion, events: applied });
  } catch (error) {
    showError(`Apply failed: ${error.message}`);
    // Refused because the macro changed under the editor (or because something runs): the
    // status tells which.
    if (error.status === 409) {
      const status = await callApi('/api/status').catch(() => null);
      if (status) showChanged(status.events_version !== readVersion);
    }
    return;
  } finally {
    requestInFlight = false;
  }
  readVersion = answer.status.events_version;
  if (history.events === applied) history.markApplied();
  render();
  onApplied(answer.status);
  showInfo(`Applied: the macro now has ${plural(applied.length, 'event', 'events')}`);
}

async function reload() {
  if (!(await readEvents())) return;
  grid.setEvents(history.events, 0);
  grid.grid.focus();
  showInfo(`Reloaded: ${plural(history.events.length, 'event', 'events')}`);
}

// True when the editor may close: no unapplied edits, or the user lets them go.
async function mayLeave() {
  if (!history?.unapplied) return true;
  return confirmAction({
    heading: 'Discard your edits?',
    message: 'The macro keeps its events as they were when you last applied. Your other edits will be lost.',
    confirmLabel: 'Discard edits',
  });
}

async function close() {
  if (!(await mayLeave())) return;
  history = null;
  readVersion = null;
  changedNotice.hidden = true;
  colourShown = null;
  editor.hidden = true;
  stopShowingEditedEvents();
  openButton.setAttribute('aria-expanded', 'false');
  openButton.focus();
}

async function open() {
  if (!isEnabled(openButton)) return;
  if (history) {
    grid.grid.focus();
    return;
  }
  if (!(await readEvents())) return;
  editor.hidden = false;
  openButton.setAttribute('aria-expanded', 'true');
  grid.setEvents(history.events, 0);
  grid.grid.focus();
  editor.scrollIntoView({ block: 'nearest' });
}

function isTextField(target) {
  return target instanceof HTMLInputElement && target.type !== 'range' && target.type !== 'checkbox';
}

function onKey(event) {
  if (!history || !event.ctrlKey || event.altKey || event.metaKey || isTextField(event.target)) return;
  const key = event.key.toLowerCase();
  if (key === 'z' && !event.shiftKey) undo();
  else if (key === 'z' || key === 'y') redo();
  else return;
  event.preventDefault();
}

// The status record: Edit needs a macro and nothing running, and a version newer than the
// one read means the macro changed under the editor. (An older one is a poll that was
// overtaken by the editor's own read or Apply.)
export function renderEditAvailability(status) {
  if (history && !requestInFlight && status.events_version > readVersion) showChanged(true);
  const idle = !status.recording && !status.playing;
  setEnabled(openButton, (status.has_recording || !editor.hidden) && idle,
             idle ? 'Record or load a macro first' : 'Stop the recording or playback first');
  if (idle === programIdle) return;
  programIdle = idle;
  if (history) render();
}

export function onEventsApplied(listener) {
  onApplied = listener;
}

export function setUpEditor() {
  grid = new EventGrid(document.getElementById('event-grid'), { onChange: render });
  openButton.addEventListener('click', open);
  controls.close.addEventListener('click', close);
  controls.undo.addEventListener('click', undo);
  controls.redo.addEventListener('click', redo);
  controls.remove.addEventListener('click', deleteSelection);
  controls.trim.addEventListener('click', () => {
    if (isEnabled(controls.trim)) edit(trim(history.events), 'Trim', 0);
  });
  controls.simplify.addEventListener('click', () => {
    if (!isEnabled(controls.simplify)) return;
    const before = history.events.length;
    const after = simplifyMoves(history.events, Number(tolerance.value));
    if (edit(after, 'Simplify', 0))
      showInfo(`Simplified: ${plural(before - after.length, 'move', 'moves')} removed`);
  });
  controls.apply.addEventListener('click', apply);
  reloadButton.addEventListener('click', reload);
  tolerance.addEventListener('input', scheduleSimplifyResult);
  colourForm.addEventListener('submit', setColourWait);
  addForm.addEventListener('submit', addColourWait);
  waitForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const waitS = Number(waitInput.value);
    if (!Number.isFinite(waitS) || waitS < 0) {
      waitInput.setCustomValidity('A wait is a number of seconds, 0 or more');
      waitInput.reportValidity();
      return;
    }
    waitInput.setCustomValidity('');
    waitInput.blur();
    edit(setWait(history.events, grid.selection.active, waitS), 'Wait change');
  });
  document.getElementById('event-grid').addEventListener('keydown', (event) => {
    if (event.key === 'Delete' && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
      deleteSelection();
    }
  });
  editor.addEventListener('keydown', onKey);
  editor.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !event.defaultPrevented && !isTextField(event.target)) close();
  });
  window.addEventListener('beforeunload', (event) => {
    if (!history?.unapplied) return;
    event.preventDefault();
    event.returnValue = '';
  });
}
