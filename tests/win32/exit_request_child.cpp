// A program that routes its exit requests as Kestrova does, for the tests: the handler
// writes the file named by KESTROVA_TEST_EXIT_FILE and ends with status 0. Writes
// "<file>.ready" once routed; with the argument "ctrl-c" it then sends Ctrl-C to its own
// console. Left alone it ends with status 3 after a minute.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/exit_requests.h"

namespace {

std::filesystem::path exit_file() {
    const wchar_t* file = _wgetenv(L"KESTROVA_TEST_EXIT_FILE");
    return file != nullptr ? file : L"";
}

void end_process() {
    std::ofstream(exit_file()) << "ended\n";
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    kestrova::platform::route_exit_requests_to(end_process);
    std::ofstream(std::filesystem::path(exit_file().wstring() + L".ready")) << "ready\n";
    const std::string event = argc > 1 ? argv[1] : "";
    if (event == "ctrl-c") GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(60000);
    return 3;
}
