#pragma once

namespace kestrova::platform::win32 {

// Wine reports a SetCursorPos back to low-level hooks as a move of the device, after the
// X server has carried it out, by which time the playback may have moved on. The pointer
// controller notes where each of its moves went; the device-input watch takes such a move
// back out and so knows it for the program's own. Process-wide, thread-safe and quick (the
// hook procedure asks); the oldest notes are dropped once many are left untaken.
void note_own_cursor_move(long x, long y);
// True when a move to this point was noted; that note and every older one are taken out.
bool take_own_cursor_move(long x, long y);

}  // namespace kestrova::platform::win32
