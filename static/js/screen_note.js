// The note beside the scale switch: shown when the loaded macro was recorded on a screen of
// another size than the current one.

const note = document.getElementById('screen-note');

function sizeText(box) {
  return `${box.width} × ${box.height}`;
}

function sameBox(a, b) {
  return a.width === b.width && a.height === b.height
    && (a.left ?? 0) === (b.left ?? 0) && (a.top ?? 0) === (b.top ?? 0);
}

export function renderScreenNote(status) {
  const recorded = status.recorded_screen;
  const current = status.current_screen;
  const differs = Boolean(recorded && current && status.has_recording && !sameBox(recorded, current));
  const text = differs
    ? `This macro was recorded on a ${sizeText(recorded)} screen; this screen is ${sizeText(current)}.`
    : '';
  if (note.textContent !== text) note.textContent = text;
  note.hidden = !differs;
}
