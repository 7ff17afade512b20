#pragma once

namespace kestrova::cli {

// What `kestrova --help` prints.
extern const char* const USAGE_TEXT;

}  // namespace kestrova::cli
