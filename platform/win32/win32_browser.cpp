// The page opens through the shell's handler for http addresses; KESTROVA_BROWSER names a
// program that gets the address as its only argument instead. No command interpreter ever
// sees the address.
#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <shellapi.h>
#include <stdlib.h>

#include <string>

#include "platform/browser.h"
#include "platform/win32/wide_text.h"

namespace kestrova::platform {
namespace {

// One argument quoted so that the C runtime's (and CommandLineToArgvW's) parser gives it
// back unchanged: backslashes are literal except before a quote, where they are doubled.
std::wstring quoted_argument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(2 * backslashes + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows: backslashes before it are doubled too.
    quoted.append(2 * backslashes, L'\\');
    quoted += L'"';
    return quoted;
}

bool run_program(const std::wstring& program, const std::wstring& address) {
    // A program name cannot hold quotes; it is quoted only for spaces in its path.
    std::wstring command_line = L"\"" + program + L"\" " + quoted_argument(address);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // No handles inherited (the listening socket must not outlive this program in a browser),
    // no console of this program's, and a process group of its own so that Ctrl-C meant for
    // this program does not reach it.
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started))
        return false;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

bool open_with_shell(const std::wstring& address) {
    // The shell's handler may be a COM object; the call needs COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    return result > 32;
}

}  // namespace

bool open_in_browser(const std::string& url) {
    try {
        const std::wstring address = win32::wide_from_utf8(url);
        if (address.empty()) return false;
        const wchar_t* chosen = _wgetenv(L"KESTROVA_BROWSER");
        if (chosen != nullptr && *chosen != L'\0') return run_program(chosen, address);
        return open_with_shell(address);
    } catch (...) {
        return false;
    }
}

}  // namespace kestrova::platform
