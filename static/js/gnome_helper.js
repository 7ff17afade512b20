// The card that installs the GNOME Shell helper, shown on GNOME's Wayland session while the
// helper does not answer.

import { callApi } from './api.js';

export function setUpGnomeHelper() {
  const button = document.getElementById('gnome-helper-install');
  const result = document.getElementById('gnome-helper-result');
  if (!button) return;
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      const answer = await callApi('/api/gnome-helper', { action: 'install' });
      result.textContent = `${answer.message}. GNOME Shell loads the helper at your next login.`;
    } catch (failure) {
      result.textContent = `The helper was not installed: ${failure.message}`;
      button.disabled = false;
    }
  });
}
