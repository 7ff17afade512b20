// The global hotkeys (record, play, mark a colour wait): shown from the bindings map and
// changed by capturing one key press, turned into a key text with the program's own key table.

import { callApi } from './api.js';
import { isModifierKey, keyTextLookup } from './key_text.js';
import { reportFailure, showError, showInfo } from './messages.js';

const DEFAULTS = { record_key: 'F2', playback_key: 'F3', mark_key: 'F4' };
const TYPES = [
  { type: 'record', binding: 'record_key' },
  { type: 'playback', binding: 'playback_key' },
  { type: 'mark', binding: 'mark_key' },
];

let lookup = null;
let capture = null;  // {row, button, pendingModifier}

function rowOf(type) {
  return document.querySelector(`.hotkey[data-type="${type}"]`);
}

function keyLabel(text) {
  return text === '' ? 'none' : text;
}

function showBindings(keybinds) {
  for (const { binding } of TYPES) {
    const text = typeof keybinds?.[binding] === 'string' ? keybinds[binding].toUpperCase()
                                                          : DEFAULTS[binding];
    for (const element of document.querySelectorAll(`[data-binding="${binding}"]`)) {
      element.textContent = keyLabel(text);
    }
  }
}

function endCapture() {
  if (!capture) return;
  const { row, button } = capture;
  capture = null;
  row.dataset.capturing = 'false';
  button.textContent = 'Change';
  button.removeAttribute('aria-pressed');
  window.removeEventListener('keydown', onKeyDown, true);
  window.removeEventListener('keyup', onKeyUp, true);
  window.removeEventListener('pointerdown', onPointerDown, true);
  row.querySelector('.hotkey-key').textContent = row.dataset.shown;
}

async function store(row, keyText) {
  const type = row.dataset.type;
  const shown = row.dataset.shown;
  const answer = await reportFailure('The hotkey was not changed',
                                     () => callApi('/api/keybind', { type, key: keyText }));
  if (!answer?.success) {
    row.querySelector('.hotkey-key').textContent = shown;
    return;
  }
  showBindings(answer.keybinds);
  showInfo(`The ${type} hotkey is now ${keyLabel(keyText)}.`);
}

function finish(browserKey) {
  const { row } = capture;
  const keyText = lookup(browserKey);
  endCapture();
  if (keyText === null) {
    showError(`That key (“${browserKey}”) cannot be used as a hotkey. Try a function key or a letter.`);
    return;
  }
  row.querySelector('.hotkey-key').textContent = keyText;
  store(row, keyText);
}

function onKeyDown(event) {
  if (!capture) return;
  event.preventDefault();
  event.stopPropagation();
  if (event.repeat) return;
  if (event.key === 'Escape') {
    endCapture();
    showInfo('The hotkey was left as it was.');
    return;
  }
  if (isModifierKey(event.key)) {
    capture.pendingModifier = event.key;
    return;
  }
  finish(event.key);
}

function onKeyUp(event) {
  if (!capture) return;
  event.preventDefault();
  event.stopPropagation();
  if (capture.pendingModifier === event.key) finish(event.key);
}

function onPointerDown(event) {
  if (capture && !capture.button.contains(event.target)) endCapture();
}

function startCapture(row, button) {
  if (capture) {
    const same = capture.button === button;
    endCapture();
    if (same) return;
  }
  if (!lookup) {
    showError('Hotkeys cannot be changed: the key table could not be read from the program.');
    return;
  }
  // The click that got here was dispatched after its key press, so that press is not taken.
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('keyup', onKeyUp, true);
  window.addEventListener('pointerdown', onPointerDown, true);
  capture = { row, button, pendingModifier: null };
  row.dataset.shown = row.querySelector('.hotkey-key').textContent;
  row.querySelector('.hotkey-key').textContent = 'Press a key…';
  row.dataset.capturing = 'true';
  button.textContent = 'Cancel';
  button.setAttribute('aria-pressed', 'true');
  showInfo(`Press the new ${row.dataset.type} hotkey, or Esc to cancel.`);
}

export async function setUpHotkeys() {
  for (const { type } of TYPES) {
    const row = rowOf(type);
    const button = row.querySelector('button');
    button.addEventListener('click', () => startCapture(row, button));
    button.addEventListener('blur', () => {
      if (capture?.button === button) endCapture();
    });
  }
  const [keybinds, table] = await Promise.all([
    reportFailure('The hotkeys could not be read', () => callApi('/api/keybind')),
    reportFailure('The key table could not be read', () => callApi('/api/keytexts')),
  ]);
  if (keybinds) showBindings(keybinds);
  if (table) lookup = keyTextLookup(table);
}
