#include <windows.h>

#include "platform/process_setup.h"

namespace kestrova::platform {
namespace {

// Per-monitor v2 came with Windows 10 1703; looked up at run time so that the program still
// starts on earlier systems, which get the system-wide awareness of Vista instead.
void become_dpi_aware() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto set_context = user32 == nullptr ? nullptr
        : reinterpret_cast<SetContext>(
              reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set_context != nullptr && set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    SetProcessDPIAware();
}

}  // namespace

void prepare_process() {
    become_dpi_aware();
    // Only when there is a console: a program started from the Start menu has none.
    if (GetConsoleWindow() != nullptr) SetConsoleOutputCP(CP_UTF8);
}

}  // namespace kestrova::platform
