// The Schedules card: the schedules with their next starts, a switch and Remove for each,
// and a form that adds one. Every change is the program's answer shown as it is.

import { callApi } from './api.js';
import { reportFailure, showError, showInfo } from './messages.js';

const REFRESH_MS = 30000;
const DAY_LABELS = { mon: 'Mon', tue: 'Tue', wed: 'Wed', thu: 'Thu', fri: 'Fri', sat: 'Sat', sun: 'Sun' };

const list = document.getElementById('schedule-list');
const emptyNote = document.getElementById('schedule-empty');
const form = document.getElementById('schedule-form');
const macroField = document.getElementById('schedule-macro');
const macroNames = document.getElementById('schedule-macro-names');
const runsField = document.getElementById('schedule-runs');
const kindField = document.getElementById('schedule-kind');
const kindParts = [...form.querySelectorAll('[data-kind]')];
const dayBoxes = [...form.querySelectorAll('input[data-day]')];

function daysText(days) {
  const names = Array.isArray(days) ? days : [];
  if (names.length === 7) return 'every day';
  if (names.join() === 'mon,tue,wed,thu,fri') return 'Mon–Fri';
  if (names.join() === 'sat,sun') return 'Sat and Sun';
  return names.map((day) => DAY_LABELS[day] ?? day).join(', ');
}

export function whenText(schedule) {
  switch (schedule.kind) {
    case 'once':
      return `Once on ${String(schedule.at).replace('T', ' at ')}`;
    case 'daily':
      return `Daily at ${schedule.time}, ${daysText(schedule.days)}`;
    default: {
      let text = `Every ${schedule.minutes} min`;
      if (schedule.from || schedule.to) text += ` from ${schedule.from ?? '00:00'} to ${schedule.to ?? '24:00'}`;
      return text;
    }
  }
}

export function nextText(next) {
  if (typeof next !== 'string') return 'no next start';
  const [date, time] = next.split('T');
  const [year, month, day] = date.split('-').map(Number);
  const weekday = new Date(year, month - 1, day).toLocaleDateString('en', { weekday: 'short' });
  return `next: ${weekday} ${date} ${time.slice(0, 5)}`;
}

// The schedule's own fields, as the route takes them back.
function fieldsOf(schedule) {
  const { id, next, macro_missing: missing, ...fields } = schedule;
  return fields;
}

function smallButton(label, accessibleLabel, handler) {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = 'button button-small';
  element.textContent = label;
  element.setAttribute('aria-label', accessibleLabel);
  element.addEventListener('click', handler);
  return element;
}

function render(schedules) {
  list.replaceChildren();
  for (const schedule of schedules) {
    const item = document.createElement('li');
    item.className = 'schedule-item';
    item.dataset.id = String(schedule.id);
    item.dataset.enabled = String(schedule.enabled);

    const text = document.createElement('div');
    text.className = 'macro-text';
    const title = document.createElement('div');
    title.className = 'macro-name';
    const runs = schedule.runs > 1 ? ` (${schedule.runs} runs)` : '';
    title.textContent = `“${schedule.macro}”${runs}`;
    const meta = document.createElement('div');
    meta.className = 'macro-meta';
    meta.textContent = `${whenText(schedule)} · ${schedule.enabled ? nextText(schedule.next) : 'off'}`;
    text.append(title, meta);
    if (schedule.macro_missing) {
      const missing = document.createElement('div');
      missing.className = 'macro-meta schedule-missing';
      missing.textContent = 'This macro no longer exists: its starts are skipped.';
      text.append(missing);
    }

    const actions = document.createElement('div');
    actions.className = 'macro-actions';
    const name = `the schedule of “${schedule.macro}”`;
    actions.append(
      smallButton(schedule.enabled ? 'Turn off' : 'Turn on',
        `${schedule.enabled ? 'Turn off' : 'Turn on'} ${name}`,
        () => change({ action: 'update', id: schedule.id,
                       schedule: { ...fieldsOf(schedule), enabled: !schedule.enabled } })),
      smallButton('Remove', `Remove ${name}`, () => change({ action: 'remove', id: schedule.id })),
    );
    item.append(text, actions);
    list.append(item);
  }
  emptyNote.hidden = schedules.length > 0;
}

function show(answer) {
  if (answer && Array.isArray(answer.schedules)) render(answer.schedules);
}

export async function refreshSchedules() {
  show(await reportFailure('The schedules could not be read', () => callApi('/api/schedules')));
}

async function change(request) {
  const answer = await reportFailure('The schedule was not changed',
    () => callApi('/api/schedules', request));
  show(answer);
  return answer;
}

function showKindFields() {
  for (const part of kindParts) part.hidden = part.dataset.kind !== kindField.value;
}

function scheduleFromForm() {
  const schedule = { macro: macroField.value.trim(), enabled: true, runs: Number(runsField.value), kind: kindField.value };
  if (schedule.kind === 'once') {
    schedule.at = document.getElementById('schedule-at').value.slice(0, 16);
  } else if (schedule.kind === 'daily') {
    schedule.time = document.getElementById('schedule-time').value;
    schedule.days = dayBoxes.filter((box) => box.checked).map((box) => box.dataset.day);
  } else {
    schedule.minutes = Number(document.getElementById('schedule-minutes').value);
    const from = document.getElementById('schedule-from').value;
    const to = document.getElementById('schedule-to').value;
    if (from) schedule.from = from;
    if (to) schedule.to = to;
  }
  return schedule;
}

async function addSchedule(event) {
  event.preventDefault();
  const schedule = scheduleFromForm();
  if (schedule.macro === '') {
    showError('Name the saved macro the schedule plays.');
    macroField.focus();
    return;
  }
  const answer = await change({ action: 'add', schedule });
  if (answer) showInfo(`Scheduled “${schedule.macro}”.`);
}

// The saved macros' names, offered in the macro field.
export function offerMacroNames(names) {
  macroNames.replaceChildren(...names.map((name) => {
    const option = document.createElement('option');
    option.value = name;
    return option;
  }));
}

export function setUpSchedules() {
  kindField.addEventListener('change', showKindFields);
  form.addEventListener('submit', addSchedule);
  showKindFields();
  refreshSchedules();
  setInterval(() => { if (!document.hidden) refreshSchedules(); }, REFRESH_MS);
}
