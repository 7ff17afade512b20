#pragma once

namespace kestrova {

// Opens the page in the user's browser, a new tab each time; a browser that cannot be
// started is ignored.
void open_app();

// The browser-launch thread's body: waits (3 s when installed, 1 s otherwise), checks for
// updates, then opens the page, so that its first rendering carries the check's result.
// Never throws.
void delayed_browser_open();

// Starts delayed_browser_open on a background thread that is never joined.
void start_browser_launch_thread();

}  // namespace kestrova
