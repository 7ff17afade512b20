#pragma once

#include <string>
#include <vector>

namespace kestrova::platform {

// The arguments the program was started with, after its own name, as UTF-8 (on Windows read
// from the wide command line, so names in any script survive).
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace kestrova::platform
