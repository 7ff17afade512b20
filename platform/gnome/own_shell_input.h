#pragma once

namespace kestrova::platform::gnome {

// The extension reports every move and button change, the program's own among them. The
// pointer controller notes each move and button it sends, before sending it; the device-input
// watch takes a report that matches a recent note back out and so knows it for the program's
// own. Process-wide, thread-safe; notes older than a second, or beyond the newest few hundred,
// are dropped (a click shorter than the extension's 10 ms poll is never reported).
void note_own_move(int x, int y);
void note_own_button(unsigned int button, bool pressed);
// True when a matching note was taken out.
bool take_own_move(int x, int y);
bool take_own_button(unsigned int button, bool pressed);

}  // namespace kestrova::platform::gnome
