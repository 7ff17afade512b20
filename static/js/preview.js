// The path preview: the recorded path and a few playback iterations as the program would
// play them with the current settings, computed by the program without moving the pointer.
// While the editor is open it draws the edited events instead, with the selection marked.

import { callApi } from './api.js';
import { formatDuration, plural } from './format.js';

const REFRESH_DELAY_MS = 300;
const RECORDING_REFRESH_MS = 1000;

const canvas = document.getElementById('preview-canvas');
const caption = document.getElementById('preview-caption');
const redrawButton = document.getElementById('preview-refresh');
const fitBox = document.getElementById('preview-fit');
const selectedLegend = document.getElementById('legend-selected');

let preview = null;
let signature = '';
let timer = 0;
let lastFetch = 0;
let available = true;
let observedWidth = 0;
let edited = null;  // {events, selection} while the editor is open
let editedFrame = 0;
// The settings shown by the sliders: a change of any of them changes the preview.
const SETTINGS = [...document.querySelectorAll('[data-setting]')].map((input) => input.dataset.setting);

function colour(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || '#888';
}

function pointsOf(data) {
  const all = [...data.recorded.path, ...data.recorded.clicks, ...(data.recorded.color_waits ?? [])];
  for (const iteration of data.iterations) all.push(...iteration.path, ...iteration.clicks);
  return all;
}

// The area of screen coordinates the canvas shows: the screen, or only the part the paths
// use when "Fit to path" is on; always with room for points off the screen.
function viewOf(data) {
  const points = pointsOf(data);
  const screen = data.screen;
  const fit = fitBox?.checked || !screen;
  // On Windows the box starts left of or above 0,0 when monitors lie there.
  let left = fit ? Infinity : screen.left ?? 0;
  let top = fit ? Infinity : screen.top ?? 0;
  let right = fit ? -Infinity : (screen.left ?? 0) + screen.width;
  let bottom = fit ? -Infinity : (screen.top ?? 0) + screen.height;
  for (const [x, y] of points) {
    left = Math.min(left, x);
    top = Math.min(top, y);
    right = Math.max(right, x);
    bottom = Math.max(bottom, y);
  }
  if (!Number.isFinite(left)) return { left: 0, top: 0, width: 1920, height: 1080 };
  if (fit) {
    const margin = Math.max(20, (right - left) * 0.06, (bottom - top) * 0.06);
    left -= margin; top -= margin; right += margin; bottom += margin;
  }
  return { left, top, width: Math.max(right - left, 1), height: Math.max(bottom - top, 1) };
}

function sizeCanvas(view) {
  const ratio = window.devicePixelRatio || 1;
  const cssWidth = canvas.parentElement.clientWidth || 600;
  const cssHeight = Math.round(Math.min(cssWidth * (view.height / view.width), cssWidth * 0.9));
  canvas.style.height = `${cssHeight}px`;
  canvas.width = Math.round(cssWidth * ratio);
  canvas.height = Math.round(cssHeight * ratio);
  return { cssWidth, cssHeight, ratio };
}

// Stroked in pieces: one wide stroke through tens of thousands of points (an hour's
// recording) takes the canvas seconds, the same points in pieces of a few hundred a blink.
const POINTS_PER_STROKE = 200;

function drawPath(context, path, transform) {
  for (let from = 0; from < path.length - 1; from += POINTS_PER_STROKE) {
    const to = Math.min(path.length - 1, from + POINTS_PER_STROKE);
    context.beginPath();
    context.moveTo(...transform(...path[from]));
    for (let i = from + 1; i <= to; ++i) context.lineTo(...transform(...path[i]));
    context.stroke();
  }
}

function drawClicks(context, clicks, transform, radius, filled) {
  for (const [x, y] of clicks) {
    const [px, py] = transform(x, y);
    context.beginPath();
    context.arc(px, py, radius, 0, Math.PI * 2);
    if (filled) context.fill();
    else context.stroke();
  }
}

// Colour waits as squares at the point they look at, filled with the colour they wait for
// when it is known.
function drawColourWaits(context, waits, transform) {
  const size = 9;
  for (const [x, y, color] of waits) {
    const [px, py] = transform(x, y);
    if (color) {
      context.fillStyle = color;
      context.fillRect(px - size / 2, py - size / 2, size, size);
    }
    context.strokeRect(px - size / 2, py - size / 2, size, size);
  }
}

function hasPoint(event) {
  return Number.isFinite(event.x) && Number.isFinite(event.y);
}

function colourWaitMark(event) {
  return [event.x, event.y, typeof event.color === 'string' ? event.color : ''];
}

// The edited events in the shape of the program's preview: their path and clicks, no
// previewed iterations (those are of the macro the program has).
function editedData(events) {
  const data = {
    screen: preview?.screen, recorded: { path: [], clicks: [], color_waits: [] }, iterations: [],
  };
  for (const event of events) {
    if (!hasPoint(event)) continue;
    if (event.type === 'wait_color') {
      data.recorded.color_waits.push(colourWaitMark(event));
      continue;
    }
    data.recorded.path.push([event.x, event.y]);
    if (event.type === 'click_press') data.recorded.clicks.push([event.x, event.y]);
  }
  return data;
}

function selectedData({ events, selection }) {
  const selected = { path: [], clicks: [], color_waits: [] };
  for (let index = selection.first; index <= selection.last && index < events.length; ++index) {
    const event = events[index];
    if (!hasPoint(event)) continue;
    if (event.type === 'wait_color') {
      selected.color_waits.push(colourWaitMark(event));
      continue;
    }
    selected.path.push([event.x, event.y]);
    if (event.type === 'click_press') selected.clicks.push([event.x, event.y]);
  }
  return selected;
}

// The edited path without the selection, drawn once per version of the list and canvas
// size and kept as an image: moving the selection redraws only the marks.
let editedBase = { events: null, data: null, key: '', image: null };

function drawEdited() {
  editedFrame = 0;
  if (editedBase.events !== edited.events)
    editedBase = { events: edited.events, data: editedData(edited.events), key: '', image: null };
  const key = [canvas.parentElement.clientWidth, window.devicePixelRatio, fitBox?.checked,
               colour('--path-recorded')].join('|');
  draw(editedBase.data, {
    selected: selectedData(edited),
    image: editedBase.key === key ? editedBase.image : null,
    keep: (image) => { editedBase.key = key; editedBase.image = image; },
  });
}

export function drawPreview() {
  if (edited) return drawEdited();
  if (!preview) return;
  draw(preview);
}

function copyOf(source) {
  const copy = document.createElement('canvas');
  copy.width = source.width;
  copy.height = source.height;
  copy.getContext('2d').drawImage(source, 0, 0);
  return copy;
}

// Draws `data`; with `marks`, its `selected` path and clicks over it, from the kept `image`
// of the rest when there is one (or making one with `keep`).
function draw(data, marks = null) {
  const view = viewOf(data);
  const { cssWidth, cssHeight, ratio } = sizeCanvas(view);
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, cssWidth, cssHeight);
  const scale = Math.min(cssWidth / view.width, cssHeight / view.height);
  const transform = (x, y) => [(x - view.left) * scale, (y - view.top) * scale];
  context.lineJoin = 'round';
  context.lineCap = 'round';

  if (marks?.image) {
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.drawImage(marks.image, 0, 0);
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawMarks(context, marks.selected, transform);
    return;
  }

  if (pointsOf(data).length === 0) {
    context.fillStyle = colour('--muted');
    context.font = '14px system-ui, sans-serif';
    context.textAlign = 'center';
    context.fillText('Nothing recorded yet', cssWidth / 2, cssHeight / 2);
    return;
  }

  // The screen's outline when the view is larger than the screen.
  if (data.screen && !fitBox?.checked) {
    context.strokeStyle = colour('--line');
    context.lineWidth = 1;
    const [sx, sy] = transform(data.screen.left ?? 0, data.screen.top ?? 0);
    context.strokeRect(sx + 0.5, sy + 0.5, data.screen.width * scale - 1, data.screen.height * scale - 1);
  }

  // The recording underneath, dashed; the previewed iterations over it; the recorded
  // clicks as rings on top, so displaced clicks show beside them.
  context.strokeStyle = colour('--path-recorded');
  context.lineWidth = 2;
  context.setLineDash([5, 4]);
  drawPath(context, data.recorded.path, transform);
  context.setLineDash([]);

  context.strokeStyle = colour('--path-preview');
  context.fillStyle = colour('--path-click');
  context.lineWidth = 1.5;
  data.iterations.forEach((iteration, index) => {
    context.globalAlpha = 0.8 - index * 0.15;
    drawPath(context, iteration.path, transform);
    drawClicks(context, iteration.clicks, transform, 2.5, true);
  });

  context.globalAlpha = 1;
  context.strokeStyle = colour('--path-click');
  context.lineWidth = 1.5;
  drawClicks(context, data.recorded.clicks, transform, 5, false);
  context.strokeStyle = colour('--path-wait');
  context.lineWidth = 2;
  drawColourWaits(context, data.recorded.color_waits ?? [], transform);

  if (marks) {
    marks.keep(copyOf(canvas));
    drawMarks(context, marks.selected, transform);
  }
}

function drawMarks(context, selected, transform) {
  context.strokeStyle = colour('--path-selected');
  context.fillStyle = colour('--path-selected');
  context.lineWidth = 4;
  drawPath(context, selected.path, transform);
  // A lone selected move shows as a dot.
  if (selected.path.length === 1) drawClicks(context, selected.path, transform, 3, true);
  drawClicks(context, selected.clicks, transform, 6, true);
  context.lineWidth = 3;
  drawColourWaits(context, selected.color_waits, transform);
}

function describe(data) {
  if (data.event_count === 0) return 'Record a macro to see its path.';
  const parts = [plural(data.event_count, 'event', 'events'),
                 plural(data.iterations.length, 'previewed iteration', 'previewed iterations')];
  const durations = data.iterations.map((iteration) => iteration.duration).filter(Number.isFinite);
  if (durations.length > 0 && !data.message) {
    const average = durations.reduce((sum, value) => sum + value, 0) / durations.length;
    parts.push(`about ${formatDuration(average)} each`);
  }
  if (data.message) parts.push(data.message);
  return parts.join(' · ');
}

async function fetchPreview() {
  timer = 0;
  lastFetch = performance.now();
  try {
    preview = await callApi('/api/preview');
  } catch (error) {
    preview = null;
    if (error.status === 404) available = false;
    caption.textContent = available ? `The preview could not be computed: ${error.message}`
                                    : 'This version of the program offers no preview.';
    return;
  }
  if (edited) return;
  caption.textContent = describe(preview);
  canvas.dataset.points = String(pointsOf(preview).length);
  drawPreview();
}

// Draws `events` (the editor's current version) with the range `selection` marked, until
// stopShowingEditedEvents; redrawn at most once a frame.
export function showEditedEvents(events, selection) {
  edited = { events, selection };
  selectedLegend.hidden = false;
  const count = selection.last - selection.first + 1;
  caption.textContent = events.length === 0 ? 'The edited macro has no events.'
    : `Edited macro: ${plural(events.length, 'event', 'events')}, ${count} selected (marked)`;
  canvas.dataset.points = String(events.length);
  if (!editedFrame) editedFrame = requestAnimationFrame(drawPreview);
}

export function stopShowingEditedEvents() {
  edited = null;
  editedBase = { events: null, data: null, key: '', image: null };
  selectedLegend.hidden = true;
  cancelAnimationFrame(editedFrame);
  editedFrame = 0;
  signature = '';
  schedule(0);
}

function schedule(delay) {
  if (!available) return;
  clearTimeout(timer);
  timer = setTimeout(fetchPreview, delay);
}

// Called with every status record: a new macro or new settings bring a new preview; a
// recording in progress is redrawn about once a second.
export function updatePreview(status) {
  const next = [status.event_count, status.duration, ...SETTINGS.map((key) => status[key])].join('|');
  if (next === signature) return;
  signature = next;
  if (status.recording) {
    const since = performance.now() - lastFetch;
    if (!timer) schedule(Math.max(0, RECORDING_REFRESH_MS - since));
    return;
  }
  schedule(REFRESH_DELAY_MS);
}

export function setUpPreview() {
  redrawButton.addEventListener('click', () => schedule(0));
  fitBox?.addEventListener('change', drawPreview);
  new ResizeObserver(() => {
    const width = canvas.parentElement.clientWidth;
    if (width === observedWidth) return;
    observedWidth = width;
    drawPreview();
  }).observe(canvas.parentElement);
  window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', drawPreview);
}
