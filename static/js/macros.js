// Saving the current macro and the list of saved macros with Load and Delete.

import { callApi } from './api.js';
import { confirmAction } from './confirm_dialog.js';
import { formatCreated, formatDuration, plural } from './format.js';
import { reportFailure, showError, showInfo } from './messages.js';
import { offerMacroNames, refreshSchedules } from './schedules.js';

const form = document.getElementById('save-form');
const nameField = document.getElementById('save-name');
const saveButton = document.getElementById('save-button');
const list = document.getElementById('macro-list');
const emptyNote = document.getElementById('macro-empty');
const refreshButton = document.getElementById('macros-refresh');

let macros = [];
let loadedName = null;
let canSave = false;
let onStatus = () => {};

function displayName(name) {
  return name === '' ? '(no name)' : name;
}

function quoted(name) {
  return `“${displayName(name)}”`;
}

function button(label, accessibleLabel, handler) {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = 'button button-small';
  element.textContent = label;
  element.setAttribute('aria-label', accessibleLabel);
  element.addEventListener('click', handler);
  return element;
}

function renderList() {
  list.replaceChildren();
  for (const macro of macros) {
    const item = document.createElement('li');
    item.className = 'macro-item';
    item.dataset.name = macro.name;
    item.dataset.loaded = String(macro.name === loadedName);

    const text = document.createElement('div');
    text.className = 'macro-text';
    const name = document.createElement('div');
    name.className = macro.name === '' ? 'macro-name unnamed' : 'macro-name';
    name.textContent = displayName(macro.name);
    name.title = displayName(macro.name);
    const meta = document.createElement('div');
    meta.className = 'macro-meta';
    const stats = macro.stats ?? {};
    const parts = [
      formatCreated(macro.created),
      plural(Number(stats.event_count ?? 0), 'event', 'events'),
      formatDuration(Number(stats.duration ?? 0)),
    ].filter(Boolean);
    parts.forEach((part, index) => {
      const span = document.createElement('span');
      span.textContent = index === 0 ? part : ` · ${part}`;
      meta.append(span);
    });
    text.append(name, meta);

    const actions = document.createElement('div');
    actions.className = 'macro-actions';
    actions.append(
      button('Load', `Load ${quoted(macro.name)}`, () => loadMacro(macro.name)),
      button('Delete', `Delete ${quoted(macro.name)}`, () => deleteMacro(macro.name, item)),
    );
    item.append(text, actions);
    list.append(item);
  }
  emptyNote.hidden = macros.length > 0;
}

export async function refreshMacros() {
  const answer = await reportFailure('The saved macros could not be listed', () => callApi('/api/macros'));
  if (!Array.isArray(answer)) return;
  // Newest first; the folder's own order means nothing to a person.
  macros = answer
    .filter((macro) => macro && typeof macro.name === 'string')
    .sort((a, b) => String(b.created ?? '').localeCompare(String(a.created ?? '')));
  renderList();
  offerMacroNames(macros.map((macro) => macro.name));
  // A schedule whose macro was saved or deleted says so at once.
  refreshSchedules();
}

async function loadMacro(name) {
  const answer = await reportFailure(`${quoted(name)} could not be loaded`,
                                     () => callApi('/api/load', { name }));
  if (!answer) return;
  loadedName = name;
  renderList();
  if (answer.status) onStatus(answer.status);
  showInfo(`Loaded ${quoted(name)}: ${plural(answer.status?.event_count ?? 0, 'event', 'events')} and its settings.`);
}

async function deleteMacro(name, item) {
  const confirmed = await confirmAction({
    heading: 'Delete this macro?',
    message: `${quoted(name)} will be removed from the saved macros. This cannot be undone.`,
    confirmLabel: 'Delete',
  });
  if (!confirmed) return;
  const neighbour = item.nextElementSibling ?? item.previousElementSibling;
  const neighbourName = neighbour?.dataset.name;
  const answer = await reportFailure(`${quoted(name)} could not be deleted`,
                                     () => callApi('/api/delete', { name }));
  if (!answer) return;
  if (answer.success) showInfo(`Deleted ${quoted(name)}.`);
  else showError(`${quoted(name)} could not be deleted: its file no longer exists.`);
  if (loadedName === name) loadedName = null;
  await refreshMacros();
  // Keep the keyboard user's place: the next macro's Load button, else the name field.
  const next = neighbourName === undefined ? null
    : [...list.children].find((li) => li.dataset.name === neighbourName);
  (next?.querySelector('button') ?? nameField).focus();
}

async function saveMacro(event) {
  event.preventDefault();
  if (!canSave) {
    showError('Nothing to save yet: record a macro first (or stop the running recording).');
    return;
  }
  const name = nameField.value.trim();
  if (name.includes('/')) {
    showError('The macro was not saved: a name cannot contain “/”.');
    nameField.focus();
    return;
  }
  if (name !== '' && macros.some((macro) => macro.name === name)) {
    const replace = await confirmAction({
      heading: 'Replace this macro?',
      message: `A macro named ${quoted(name)} is already saved. Saving replaces it.`,
      confirmLabel: 'Replace',
    });
    if (!replace) return;
  }
  // No name key at all lets the program choose its dated default name.
  const body = name === '' ? {} : { name };
  const answer = await reportFailure('The macro was not saved', () => callApi('/api/save', body));
  if (!answer) return;
  if (!answer.success) {
    showError(answer.error ? `The macro was not saved. ${answer.error}.`
      : 'The macro was not saved: there is nothing recorded to save.');
    return;
  }
  loadedName = answer.name;
  nameField.value = '';
  showInfo(`Saved as ${quoted(answer.name)}.`);
  await refreshMacros();
}

export function renderSaveAvailability(status) {
  canSave = status.has_recording && !status.recording;
  saveButton.setAttribute('aria-disabled', String(!canSave));
  saveButton.title = canSave ? '' : status.recording ? 'Stop the recording first' : 'Record or load a macro first';
  // A new recording or a cleared macro is no longer the loaded file.
  if ((status.recording || !status.has_recording) && loadedName !== null) {
    loadedName = null;
    renderList();
  }
}

export function onMacroStatus(listener) {
  onStatus = listener;
}

export function setUpMacros() {
  form.addEventListener('submit', saveMacro);
  refreshButton.addEventListener('click', () => refreshMacros());
  // Macros saved from another tab appear when the user comes back to this one.
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) refreshMacros();
  });
}
