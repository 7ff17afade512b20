// The message area under the header: one error at a time (stays until dismissed or
// replaced) and short confirmations (fade after a few seconds).

const INFO_VISIBLE_MS = 4000;

const errorBox = document.getElementById('error-message');
const errorText = errorBox.querySelector('.message-text');
const infoBox = document.getElementById('info-message');
let infoTimer = 0;

errorBox.querySelector('.message-close').addEventListener('click', () => clearError());

export function showError(text) {
  errorText.textContent = text;
  errorBox.hidden = false;
}

export function clearError() {
  errorBox.hidden = true;
  errorText.textContent = '';
}

export function showInfo(text) {
  clearTimeout(infoTimer);
  infoBox.textContent = text;
  infoTimer = setTimeout(() => { infoBox.textContent = ''; }, INFO_VISIBLE_MS);
}

// Runs an action and reports its failure as "<what> failed: <why>".
export async function reportFailure(what, action) {
  try {
    return await action();
  } catch (error) {
    showError(`${what}: ${error.message}`);
    return undefined;
  }
}
