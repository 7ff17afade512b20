// The user's preferences: what a recording keeps besides moves and clicks, how playback
// behaves, how many runs a loop makes, and starting at login. Loaded once at page load; each
// change is sent at once and the program's answer is what the page then shows, so a refused
// change (a system that will not start the program at login) springs back.

import { callApi } from './api.js';
import { reportFailure, showError } from './messages.js';

const MAX_RUNS = 1000000;

const switches = [...document.querySelectorAll('input[data-preference]')];
const keysNotice = document.getElementById('keys-notice');
const endless = document.getElementById('loop-endless');
const counted = document.getElementById('loop-counted');
const runsInput = document.getElementById('loop-runs-count');

let current = null;
let onChange = () => {};

function render(preferences) {
  current = preferences;
  for (const input of switches) {
    input.checked = preferences[input.dataset.preference] === true;
    // A switch this desktop cannot honour (keys on GNOME's Wayland session) stays off.
    input.disabled = input.dataset.unavailable === 'true';
  }
  keysNotice.hidden = !preferences.record_keys;
  const runs = Number(preferences.repeat_times);
  endless.checked = runs === 0;
  counted.checked = runs > 0;
  if (runs > 0) runsInput.value = String(runs);
  runsInput.disabled = runs === 0;
  onChange(preferences);
}

async function load() {
  const answer = await reportFailure('The preferences could not be read',
    () => callApi('/api/preferences'));
  if (answer?.preferences) render(answer.preferences);
}

async function send(change) {
  const answer = await reportFailure('The preference was not stored',
    () => callApi('/api/preferences', change));
  if (answer?.preferences) render(answer.preferences);
  else await load();  // shows what the program kept
}

// The runs typed in: a whole number from 1 to MAX_RUNS, or null.
function typedRuns() {
  const runs = Number(runsInput.value);
  return Number.isInteger(runs) && runs >= 1 && runs <= MAX_RUNS ? runs : null;
}

function sendTypedRuns() {
  const runs = typedRuns();
  if (runs === null) {
    showError(`The number of runs must be a whole number from 1 to ${MAX_RUNS.toLocaleString('en')}`);
    if (current) render(current);
    return;
  }
  if (runs !== current?.repeat_times) send({ repeat_times: runs });
}

// Whether recordings keep key presses now (as last loaded or stored).
export function recordsKeys() {
  return current?.record_keys === true;
}

export function onPreferencesChange(listener) {
  onChange = listener;
}

export function setUpPreferences() {
  for (const input of switches)
    input.addEventListener('change', () => send({ [input.dataset.preference]: input.checked }));
  endless.addEventListener('change', () => {
    runsInput.disabled = true;
    send({ repeat_times: 0 });
  });
  counted.addEventListener('change', () => {
    runsInput.disabled = false;
    sendTypedRuns();
  });
  runsInput.addEventListener('change', sendTypedRuns);
  return load();
}
