// A stand-in browser for the tests: writes how many arguments it got and the first, in
// UTF-8, to the file named by KESTROVA_TEST_ARGUMENT_FILE. Written to a temporary name
// first, so that a reader never sees half of it.
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <string>

#include "platform/win32/wide_text.h"

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return 1;
    const wchar_t* file = _wgetenv(L"KESTROVA_TEST_ARGUMENT_FILE");
    if (file == nullptr) return 1;
    const std::string text =
        std::to_string(count - 1) + "\n" +
        (count > 1 ? kestrova::platform::win32::utf8_from_wide(arguments[1]) : std::string());
    const std::wstring partial = std::wstring(file) + L".partial";
    const HANDLE output = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const bool whole =
        WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    CloseHandle(output);
    if (!whole || !MoveFileExW(partial.c_str(), file, MOVEFILE_REPLACE_EXISTING)) return 1;
    return 0;
}
