// The ways Windows asks this program to end. A console sends control events (Ctrl-C,
// Ctrl-Break, its window closing) to a handler on a thread of the system's. Log-off and
// shut-down reach a process that uses windows (as this one does: hooks, tray) only as
// WM_QUERYENDSESSION / WM_ENDSESSION to its top-level windows, never as control events, so a
// hidden top-level window on a thread of its own listens for those. A close request
// (WM_CLOSE, as `taskkill` without /F sends to every top-level window) asks the same. A
// program without a console simply never gets control events.
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/exit_requests.h"
#include "win32_exit_request.h"

namespace kestrova::platform {
namespace {

std::atomic<ExitRequestHandler> routed_handler{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Never returns: for a closing console, returning would let the system end the
            // process before held buttons are released.
            win32::end_process_on_request();
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT CALLBACK session_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_QUERYENDSESSION) return TRUE;
    if (message == WM_ENDSESSION) {
        if (wparam != FALSE) win32::end_process_on_request();
        return 0;
    }
    // Left to DefWindowProcW it would destroy this window alone, and a later log-off would
    // no longer be heard.
    if (message == WM_CLOSE) win32::end_process_on_request();
    return DefWindowProcW(window, message, wparam, lparam);
}

void listen_for_session_end() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = session_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KestrovaSessionEnd";
    if (RegisterClassW(&window_class) == 0) return;
    // Top-level (not message-only): only top-level windows get the session's broadcasts.
    const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Kestrova", WS_POPUP, 0, 0,
                                        0, 0, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

void win32::end_process_on_request() {
    const ExitRequestHandler handler = routed_handler.load();
    if (handler != nullptr) handler();
    ExitProcess(0);
}

void route_exit_requests_to(ExitRequestHandler end_process) {
    routed_handler.store(end_process);
    // Succeeds with or without a console; without one it is never called.
    SetConsoleCtrlHandler(on_console_event, TRUE);
    try {
        std::thread(listen_for_session_end).detach();
    } catch (...) {
        // Without the thread a log-off ends the program the system's way; the console
        // events still end it through the handler.
    }
}

}  // namespace kestrova::platform
