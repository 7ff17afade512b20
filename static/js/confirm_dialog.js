// A modal question with Cancel and one confirming button. Cancel has the focus first, so
// a stray Enter never confirms; Esc cancels.

const dialog = document.getElementById('confirm-dialog');
const title = document.getElementById('confirm-title');
const text = document.getElementById('confirm-text');
const accept = document.getElementById('confirm-accept');

export function confirmAction({ heading, message, confirmLabel }) {
  title.textContent = heading;
  text.textContent = message;
  accept.textContent = confirmLabel;
  const opener = document.activeElement;
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
      resolve(dialog.returnValue === 'confirm');
    }, { once: true });
    dialog.returnValue = 'cancel';
    dialog.showModal();
  });
}
