// The three presets of the nine humanization settings. A preset only sets the sliders'
// values through the settings request; the preset whose values the sliders show is marked,
// and none is once the user has moved a slider off them.

import { callApi } from './api.js';
import { reportFailure } from './messages.js';

// By setting name, as the status record has them.
export const PRESETS = {
  exact: {
    movement_offset_percent: 0, click_offset_percent: 0, jitter_intensity: 0,
    overshoot_frequency: 0, overshoot_intensity: 0, random_movement_intensity: 0,
    playback_speed_percent: 100, speed_variance_percent: 0, pause_frequency_percent: 0,
  },
  natural: {
    movement_offset_percent: 15, click_offset_percent: 20, jitter_intensity: 10,
    overshoot_frequency: 25, overshoot_intensity: 30, random_movement_intensity: 10,
    playback_speed_percent: 100, speed_variance_percent: 15, pause_frequency_percent: 10,
  },
  relaxed: {
    movement_offset_percent: 30, click_offset_percent: 35, jitter_intensity: 20,
    overshoot_frequency: 45, overshoot_intensity: 50, random_movement_intensity: 30,
    playback_speed_percent: 85, speed_variance_percent: 30, pause_frequency_percent: 25,
  },
};

const buttons = [...document.querySelectorAll('[data-preset]')];
const sliders = [...document.querySelectorAll('input[type="range"][data-request-key]')];

let onStored = () => {};

// The preset whose values every slider shows, or null.
export function matchingPreset(values) {
  for (const [name, preset] of Object.entries(PRESETS)) {
    if (Object.entries(preset).every(([setting, value]) => Number(values[setting]) === value)) return name;
  }
  return null;
}

function sliderValues() {
  return Object.fromEntries(sliders.map((input) => [input.dataset.setting, input.value]));
}

export function renderPresets() {
  const current = matchingPreset(sliderValues());
  for (const button of buttons) {
    button.setAttribute('aria-pressed', String(button.dataset.preset === current));
  }
}

async function choose(name) {
  const preset = PRESETS[name];
  const body = {};
  for (const input of sliders) body[input.dataset.requestKey] = preset[input.dataset.setting];
  const answer = await reportFailure('The preset was not stored', () => callApi('/api/settings', body));
  if (answer?.status) onStored(answer.status);
}

export function onPresetStored(listener) {
  onStored = listener;
}

export function setUpPresets() {
  for (const button of buttons) button.addEventListener('click', () => choose(button.dataset.preset));
  for (const input of sliders) input.addEventListener('input', renderPresets);
  renderPresets();
}
