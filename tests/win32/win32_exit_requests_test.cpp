#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/this_program_folder.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::this_program_folder;

bool wait_for(const fs::path& file, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct WindowSearch {
    DWORD process = 0;
    HWND found = nullptr;
};

BOOL CALLBACK look_for_session_end_window(HWND window, LPARAM search_parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(search_parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process) return TRUE;
    // The process has other top-level windows too (the system's input-method window, for
    // one), which would answer the messages for themselves.
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) != L"KestrovaSessionEnd") return TRUE;
    search->found = window;
    return FALSE;
}

// The top-level window of `process` that listens for the session's end, once it has one.
HWND wait_for_window_of(DWORD process, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        WindowSearch search{process, nullptr};
        EnumWindows(look_for_session_end_window, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

struct Child {
    PROCESS_INFORMATION started{};
    ~Child() {
        if (started.hProcess == nullptr) return;
        TerminateProcess(started.hProcess, 99);  // only if it is still running
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
    }
    DWORD wait_for_status(std::chrono::milliseconds limit) const {
        if (WaitForSingleObject(started.hProcess, static_cast<DWORD>(limit.count())) !=
            WAIT_OBJECT_0)
            return STILL_ACTIVE;
        DWORD status = STILL_ACTIVE;
        GetExitCodeProcess(started.hProcess, &status);
        return status;
    }
};

// Each way the system asks the program to end reaches the routed handler, which ends the
// process with status 0. Console events go to a console of the child's own, so that the
// test's console (if any) is left alone; the session's end comes as the messages Windows
// sends every top-level window at log-off, a close request as the WM_CLOSE `taskkill`
// (without /F) sends them.
TEST(Win32ExitRequests, EachRequestReachesTheHandler) {
    // Wine 8 delivers no Ctrl-Break from GenerateConsoleCtrlEvent (to the console's every
    // process or to a group of the child's own), so that event, which takes the same branch
    // of the handler as Ctrl-C, is not in the table.
    const char* requests[] = {"ctrl-c", "session end", "close request"};
    const fs::path folder =
        fs::temp_directory_path() / ("kestrova-exit-test-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    int round = 0;
    for (const std::string request : requests) {
        SCOPED_TRACE(request);
        const fs::path ended = folder / ("ended-" + std::to_string(round++));
        _wputenv_s(L"KESTROVA_TEST_EXIT_FILE", ended.wstring().c_str());
        const fs::path program = this_program_folder() / "kestrova_exit_request_child.exe";
        std::wstring command = L"\"" + program.wstring() + L"\" " +
                               (request == "ctrl-c" ? fs::path(request).wstring() : L"wait");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        Child child;
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                   CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &child.started));
        if (request != "ctrl-c") {
            ASSERT_TRUE(wait_for(fs::path(ended.wstring() + L".ready"), 30s));
            const HWND window = wait_for_window_of(child.started.dwProcessId, 30s);
            ASSERT_NE(window, nullptr) << "no window listens for the session's end";
            if (request == "close request") {
                PostMessageW(window, WM_CLOSE, 0, 0);
            } else {
                DWORD_PTR agreed = 0;
                ASSERT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                                SMTO_ABORTIFHUNG, 10000, &agreed));
                EXPECT_EQ(agreed, TRUE);
                PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            }
        }
        EXPECT_EQ(child.wait_for_status(30s), 0u);
        EXPECT_TRUE(fs::exists(ended)) << "the process ended without the handler";
    }
    _wputenv_s(L"KESTROVA_TEST_EXIT_FILE", L"");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kestrova
