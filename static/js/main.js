// Starts the page: wires every part and polls the status record a few times a second.

import { callApi } from './api.js';
import { onEventsApplied, renderEditAvailability, setUpEditor } from './editor.js';
import { setUpGnomeHelper } from './gnome_helper.js';
import { setUpHotkeys } from './hotkeys.js';
import { onMacroStatus, refreshMacros, renderSaveAvailability, setUpMacros } from './macros.js';
import { clearError, showError } from './messages.js';
import { onPreferencesChange, setUpPreferences } from './preferences.js';
import { setUpPreview, updatePreview } from './preview.js';
import { onPresetStored, renderPresets, setUpPresets } from './presets.js';
import { updateProgress } from './progress.js';
import { renderScreenNote } from './screen_note.js';
import { setUpSchedules } from './schedules.js';
import { currentStatus, onStatusChange, renderStatus, setUpSession } from './session.js';
import { onSettingsStored, renderSettings, setUpSettings } from './settings.js';

const POLL_MS = 250;
const HIDDEN_POLL_MS = 1500;
const OFFLINE_TEXT = 'Kestrova is not answering. Is the program still running?';

let offline = false;

function showStatus(status) {
  renderSettings(status);
  renderPresets();
  renderSaveAvailability(status);
  renderEditAvailability(status);
  updateProgress(status);
  renderScreenNote(status);
  updatePreview(status);
}

async function poll() {
  const sentAt = performance.now();
  try {
    const status = await callApi('/api/status');
    if (offline) {
      offline = false;
      clearError();
    }
    renderStatus(status, sentAt);
  } catch (error) {
    if (!offline) {
      offline = true;
      showError(error.status ? `The status could not be read: ${error.message}` : OFFLINE_TEXT);
    }
    const badge = document.getElementById('state-badge');
    badge.dataset.state = 'offline';
    badge.textContent = 'Not connected';
  } finally {
    setTimeout(poll, document.hidden ? HIDDEN_POLL_MS : POLL_MS);
  }
}

onStatusChange(showStatus);
onSettingsStored(renderStatus);
onPresetStored((status) => {
  renderSettings(status, { force: true });
  renderStatus(status);
});
onMacroStatus(renderStatus);
onEventsApplied(renderStatus);
// The badge says whether keys are recorded, so it follows that switch too.
onPreferencesChange(() => {
  const status = currentStatus();
  if (status) renderStatus(status);
});
setUpSession();
setUpSettings();
setUpPresets();
setUpMacros();
setUpPreview();
setUpEditor();
poll();
refreshMacros();
setUpHotkeys();
setUpGnomeHelper();
setUpPreferences();
setUpSchedules();
