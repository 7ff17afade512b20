// The nine humanization sliders. A change is sent a moment after the last movement
// (several sliders in one request), and a slider the user is handling is not overwritten
// by the status record until its change has been stored.

import { callApi } from './api.js';
import { formatPercent } from './format.js';
import { reportFailure } from './messages.js';

const SEND_DELAY_MS = 200;
// After the answer arrives, the next status records may still have been taken before it.
const SETTLE_MS = 600;

const sliders = [...document.querySelectorAll('input[type="range"][data-request-key]')].map((input) => ({
  input,
  output: document.getElementById(`value-${input.dataset.requestKey}`),
  requestKey: input.dataset.requestKey,
  setting: input.dataset.setting,
  dragging: false,
  unsentValue: null,   // changed here, not yet sent
  busyUntil: 0,        // sent; status records before this moment may predate it
}));

let sendTimer = 0;
let onStored = () => {};

function showValue(slider, value) {
  slider.output.textContent = formatPercent(value);
  const outside = value < Number(slider.input.min) || value > Number(slider.input.max);
  slider.output.dataset.outside = String(outside);
  slider.output.title = outside ? 'Outside the slider\'s range (taken from a saved macro)' : '';
  slider.input.setAttribute('aria-valuetext', formatPercent(value));
}

function isUserHandling(slider) {
  return slider.dragging || slider.unsentValue !== null || performance.now() < slider.busyUntil;
}

async function sendChanges() {
  sendTimer = 0;
  const pending = sliders.filter((slider) => slider.unsentValue !== null);
  if (pending.length === 0) return;
  const body = {};
  for (const slider of pending) {
    body[slider.requestKey] = slider.unsentValue;
    slider.unsentValue = null;
    slider.busyUntil = Infinity;
  }
  const answer = await reportFailure('The setting was not stored', () => callApi('/api/settings', body));
  for (const slider of pending) slider.busyUntil = performance.now() + SETTLE_MS;
  if (answer?.status) {
    renderSettings(answer.status, { force: true, only: pending });
    onStored(answer.status);
  }
}

function scheduleSend(slider) {
  slider.unsentValue = Number(slider.input.value);
  showValue(slider, slider.unsentValue);
  clearTimeout(sendTimer);
  sendTimer = setTimeout(sendChanges, SEND_DELAY_MS);
}

// Shows the settings of a status record, leaving alone the sliders the user is handling
// (unless `force`, used for the answer to this page's own change).
export function renderSettings(status, { force = false, only = sliders } = {}) {
  for (const slider of only) {
    if (!force && isUserHandling(slider)) continue;
    if (force && (slider.dragging || slider.unsentValue !== null)) continue;
    const value = Number(status[slider.setting]);
    if (!Number.isFinite(value)) continue;
    if (Number(slider.input.value) !== value) slider.input.value = String(value);
    showValue(slider, value);
  }
}

export function onSettingsStored(listener) {
  onStored = listener;
}

export function setUpSettings() {
  for (const slider of sliders) {
    slider.input.addEventListener('input', () => scheduleSend(slider));
    slider.input.addEventListener('pointerdown', () => { slider.dragging = true; });
    const release = () => {
      if (!slider.dragging) return;
      slider.dragging = false;
    };
    window.addEventListener('pointerup', release);
    window.addEventListener('pointercancel', release);
    showValue(slider, Number(slider.input.value));
  }
}
