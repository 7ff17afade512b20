#pragma once

#include <string>

namespace kestrova::platform {

// Opens the address in the user's default web browser, without waiting for the browser.
// The environment variable KESTROVA_BROWSER names a program to run instead of the system's
// opener (it gets the address as its only argument). Returns false when nothing could be
// started.
bool open_in_browser(const std::string& url);

}  // namespace kestrova::platform
