// The session card: status figures, the state badge and the Record, Play, Stop, Loop and
// Clear controls, whose availability follows the status record.

import { callApi } from './api.js';
import { isEnabled, setEnabled } from './button_state.js';
import { formatDuration, plural } from './format.js';
import { reportFailure } from './messages.js';
import { recordsKeys } from './preferences.js';

const badge = document.getElementById('state-badge');
const waitingNote = document.getElementById('waiting-note');
const figures = {
  events: document.getElementById('stat-events'),
  clicks: document.getElementById('stat-clicks'),
  moves: document.getElementById('stat-moves'),
  duration: document.getElementById('stat-duration'),
  loop: document.getElementById('stat-loop'),
};
const buttons = {
  record: document.getElementById('record-button'),
  play: document.getElementById('play-button'),
  stop: document.getElementById('stop-button'),
  loop: document.getElementById('loop-button'),
  clear: document.getElementById('clear-button'),
};

let current = null;
let currentRequestedAt = -Infinity;
let onStatus = () => {};


// A key recorder is never on unseen: while keys are recorded the badge says so. A recording
// counts the colour waits marked in it.
function stateOf(status) {
  const keys = recordsKeys() ? ' (keys too)' : '';
  const marks = status.color_waits > 0 ? ` · ${plural(status.color_waits, 'colour wait', 'colour waits')}` : '';
  if (status.recording && status.playing) return ['both', `Recording${keys} and playing`];
  if (status.recording) return ['recording', `Recording${keys}${marks}`];
  if (status.playing) return ['playing', 'Playing'];
  return ['idle', 'Idle'];
}

function loopText(status) {
  if (!status.loop_enabled) return 'Off';
  return status.playing && status.loop_count > 0 ? `On · #${status.loop_count}` : 'On';
}

// `requestedAt` is when the request that brought `status` was sent: an answer to an older
// request (a poll overtaken by a click on Stop) must not undo a newer one.
export function renderStatus(status, requestedAt = performance.now()) {
  if (requestedAt < currentRequestedAt) return;
  currentRequestedAt = requestedAt;
  current = status;
  const [state, label] = stateOf(status);
  badge.dataset.state = state;
  if (badge.textContent !== label) badge.textContent = label;
  // A background tab still tells what runs.
  const title = state === 'idle' ? 'Kestrova' : `${label} · Kestrova`;
  if (document.title !== title) document.title = title;

  figures.events.textContent = status.event_count;
  figures.clicks.textContent = status.clicks;
  figures.moves.textContent = status.movements;
  figures.duration.textContent = formatDuration(Number(status.duration));
  figures.loop.textContent = loopText(status);
  // What a playback holding at a colour wait waits for.
  const waiting = status.playing && typeof status.waiting?.text === 'string' ? status.waiting.text : '';
  waitingNote.hidden = waiting === '';
  if (waitingNote.textContent !== waiting) waitingNote.textContent = waiting;

  buttons.record.dataset.recording = String(status.recording);
  buttons.record.querySelector('.button-label').textContent =
    status.recording ? 'Recording' : 'Record';
  setEnabled(buttons.record, !status.recording && !status.playing,
             status.recording ? 'Recording: Stop ends it' : 'Stop the playback before recording');
  setEnabled(buttons.play, status.has_recording && !status.playing && !status.recording,
             status.recording ? 'Stop the recording first'
               : status.playing ? 'Already playing' : 'Record or load a macro first');
  setEnabled(buttons.stop, status.recording || status.playing, 'Nothing to stop');
  setEnabled(buttons.clear, status.has_recording && !status.playing && !status.recording,
             status.has_recording ? 'Stop recording and playback first' : 'Nothing to clear');
  buttons.loop.setAttribute('aria-pressed', String(status.loop_enabled));
  onStatus(status);
}

export function currentStatus() {
  return current;
}

export function onStatusChange(listener) {
  onStatus = listener;
}

function bind(button, what, action) {
  button.addEventListener('click', async () => {
    if (!isEnabled(button)) return;
    const sentAt = performance.now();
    const status = await reportFailure(what, action);
    if (status) renderStatus(status, sentAt);
  });
}

export function setUpSession() {
  bind(buttons.record, 'Recording did not start', () => callApi('/api/record', { action: 'start' }));
  bind(buttons.play, 'Playback did not start', () => callApi('/api/play', {}));
  // One Stop for whatever runs: the recording, the playback, or both.
  bind(buttons.stop, 'Stop failed', async () => {
    let status = current;
    if (status?.recording) status = await callApi('/api/record', { action: 'stop' });
    if (status?.playing) status = await callApi('/api/stop', {});
    return status;
  });
  bind(buttons.clear, 'Clear failed', () => callApi('/api/clear', {}));
  bind(buttons.loop, 'Loop change failed', async () => {
    const answer = await callApi('/api/loop', { action: current?.loop_enabled ? 'disable' : 'enable' });
    return answer.status;
  });
}
