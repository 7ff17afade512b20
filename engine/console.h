#pragma once

#include <string_view>

namespace kestrova {

// Whole console lines, never interleaved between threads, flushed at once so they show
// up immediately when standard output is a pipe. Failures to write are ignored.
void console_line(std::string_view text);
void error_line(std::string_view text);

}  // namespace kestrova
