#include <windows.h>

#include <shellapi.h>

#include "platform/command_line.h"
#include "wide_text.h"

namespace kestrova::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        return arguments;
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(win32::utf8_from_wide(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace kestrova::platform
