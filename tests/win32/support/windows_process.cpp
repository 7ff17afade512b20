#include "windows_process.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/win32/wide_text.h"

namespace kestrova::testing {
namespace {

using platform::win32::utf8_from_wide;
using platform::win32::wide_from_utf8;

std::wstring upper_case(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::string last_error_text(const char* step) {
    return std::string(step) + " failed with error " + std::to_string(GetLastError());
}

// This process's environment with `changes` applied, as a sorted UTF-16 block.
std::wstring environment_block(const WindowsEnvironment& changes) {
    // Upper-cased name -> "Name=value"; entries such as "=C:=C:\" have no name of their own
    // and are kept under their whole text.
    std::map<std::wstring, std::wstring> entries;
    if (wchar_t* inherited = GetEnvironmentStringsW(); inherited != nullptr) {
        for (const wchar_t* entry = inherited; *entry != 0; entry += wcslen(entry) + 1) {
            const std::wstring text(entry);
            const std::size_t equals = text.find(L'=', 1);
            entries[upper_case(text.substr(0, equals))] = text;
        }
        FreeEnvironmentStringsW(inherited);
    }
    for (const auto& [name, value] : changes) {
        const std::wstring wide_name = wide_from_utf8(name);
        if (value)
            entries[upper_case(wide_name)] = wide_name + L"=" + wide_from_utf8(*value);
        else
            entries.erase(upper_case(wide_name));
    }
    std::wstring block;
    for (const auto& [key, entry] : entries) block += entry + L'\0';
    block += L'\0';
    return block;
}

HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string whole_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool holds_line(const std::string& text, const std::string& line) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return false;  // a line still being written
        std::size_t length = end - start;
        if (length > 0 && text[end - 1] == '\r') --length;
        if (text.compare(start, length, line) == 0 && length == line.size()) return true;
        start = end + 1;
    }
    return false;
}

BOOL WINAPI swallow_console_event(DWORD) {
    return TRUE;
}

}  // namespace

WindowsProcess::WindowsProcess(const std::filesystem::path& program, const std::wstring& arguments,
                               const WindowsEnvironment& changes,
                               const std::filesystem::path& output_folder, DWORD creation_flags)
    : stdout_path_(output_folder / "stdout.txt"), stderr_path_(output_folder / "stderr.txt") {
    const HANDLE input = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE output = inheritable_file(stdout_path_, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE error = inheritable_file(stderr_path_, GENERIC_WRITE, CREATE_ALWAYS);
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
        error == INVALID_HANDLE_VALUE) {
        start_error_ = last_error_text("opening the output files");
    } else {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = error;
        std::wstring command_line = L"\"" + program.wstring() + L"\"";
        if (!arguments.empty()) command_line += L" " + arguments;
        std::wstring environment = environment_block(changes);
        PROCESS_INFORMATION started{};
        // A console of its own: interrupts sent to it reach neither this test nor CTest.
        if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                           creation_flags | CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT,
                           environment.data(), nullptr, &startup, &started)) {
            CloseHandle(started.hThread);
            process_ = started.hProcess;
            pid_ = started.dwProcessId;
        } else {
            start_error_ = last_error_text("CreateProcessW");
        }
    }
    for (const HANDLE handle : {input, output, error})
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

WindowsProcess::~WindowsProcess() {
    if (process_ == nullptr) return;
    if (running()) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
}

std::string WindowsProcess::stdout_text() const {
    return whole_file(stdout_path_);
}
std::string WindowsProcess::stderr_text() const {
    return whole_file(stderr_path_);
}

std::string WindowsProcess::output_report() const {
    return "--- the program's standard output:\n" + stdout_text() + "\n--- its standard error:\n" +
           stderr_text();
}

bool WindowsProcess::wait_for_stdout_line(const std::string& line,
                                          std::chrono::milliseconds timeout) const {
    bool ended = false;
    const bool seen = wait_until(timeout, [&] {
        ended = !running();  // read before the output, so that its last lines count
        return holds_line(stdout_text(), line) || ended;
    });
    return seen && holds_line(stdout_text(), line);
}

bool WindowsProcess::running() const {
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> WindowsProcess::wait_for_exit(std::chrono::milliseconds timeout) const {
    if (process_ == nullptr) return std::nullopt;
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
    return code;
}

bool WindowsProcess::send_console_event(DWORD event) const {
    if (process_ == nullptr) return false;
    // A process has at most one console: this one leaves its own (if any) for good, and
    // swallows the event that it, on the program's console for a moment, gets itself.
    FreeConsole();
    if (!AttachConsole(pid_)) return false;
    SetConsoleCtrlHandler(swallow_console_event, TRUE);
    // To every process on the program's console (the program alone: the console is its
    // own), not to its process group: Wine 8 fails a group's id with "invalid handle".
    const BOOL sent = GenerateConsoleCtrlEvent(event, 0);
    const DWORD error = GetLastError();
    FreeConsole();
    SetLastError(error);
    return sent != FALSE;
}

int free_loopback_port() {
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 0;
    int port = 0;
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe != INVALID_SOCKET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        int length = sizeof address;
        if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        closesocket(probe);
    }
    WSACleanup();
    return port;
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    const std::filesystem::path base =
        length == 0 ? std::filesystem::current_path() : std::filesystem::path(temp);
    for (;;) {
        path_ =
            base / (wide_from_utf8(prefix) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path path_from_build(const std::string& build_path) {
    if (build_path.empty() || build_path.front() != '/') return wide_from_utf8(build_path);
    std::wstring windows = L"Z:" + wide_from_utf8(build_path);
    std::replace(windows.begin(), windows.end(), L'/', L'\\');
    return windows;
}

}  // namespace kestrova::testing
