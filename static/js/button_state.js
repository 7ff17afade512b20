// Buttons that stay focusable while unavailable: aria-disabled instead of disabled, so
// keyboard focus is not lost when a button becomes unavailable under it.

export function setEnabled(button, enabled, reason) {
  button.setAttribute('aria-disabled', String(!enabled));
  if (enabled) button.removeAttribute('title');
  else button.title = reason;
}

export function isEnabled(button) {
  return button.getAttribute('aria-disabled') !== 'true';
}
