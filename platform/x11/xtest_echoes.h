#pragma once

namespace kestrova::platform::x11 {

// The server reports this process's own XTEST input back as raw device events of the XTEST
// device, just like another client's. The pointer controller notes each motion and button
// it sends; the device-input watch takes the echoes back out and so knows them for its own.
// Process-wide and thread-safe; the oldest notes are dropped once many are left untaken.
void note_xtest_motion(int x, int y);
void note_xtest_button(unsigned int button, bool pressed);

// True when the raw event is one that was noted; that note and every older one (their echo
// will not come any more) are taken out.
bool take_xtest_motion(double x, double y);
bool take_xtest_button(unsigned int button, bool pressed);

}  // namespace kestrova::platform::x11
