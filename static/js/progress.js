// The progress bar of a running playback: where the worker is in the macro and which loop
// iteration it plays ("Run 2 of 5" when the loop repeats a set number of times).

import { callApi } from './api.js';

const box = document.getElementById('progress');
const bar = document.getElementById('progress-bar');
const text = document.getElementById('progress-text');
const title = document.getElementById('progress-title');

let available = true;
let inFlight = false;

function hide() {
  box.hidden = true;
}

function titleOf(progress, loopEnabled, repeatTimes) {
  if (loopEnabled && repeatTimes > 0) return `Run ${progress.loop_count} of ${repeatTimes}`;
  return loopEnabled || progress.loop_count > 1 ? `Playing · loop ${progress.loop_count}` : 'Playing';
}

export function renderProgress(progress, loopEnabled, repeatTimes = 0) {
  if (!progress?.playing || !(progress.event_count > 0)) {
    hide();
    return;
  }
  const done = Math.min(progress.event_index, progress.event_count);
  bar.max = progress.event_count;
  bar.value = done;
  title.textContent = titleOf(progress, loopEnabled, Number(repeatTimes));
  text.textContent = `Event ${done} of ${progress.event_count}`;
  box.hidden = false;
}

// Called with every status record; asks for the position only while a playback runs.
export async function updateProgress(status) {
  if (!status.playing || !available) {
    hide();
    return;
  }
  if (inFlight) return;
  inFlight = true;
  try {
    renderProgress(await callApi('/api/progress'), status.loop_enabled, status.repeat_times);
  } catch (error) {
    // An older program without the route: the page works on without the bar.
    if (error.status === 404) available = false;
    hide();
  } finally {
    inFlight = false;
  }
}
