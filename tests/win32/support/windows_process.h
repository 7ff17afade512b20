#pragma once

// A Windows program started for a black-box test: its own environment block, its standard
// output and error in files (read at any time, never a full pipe), and a console of its
// own, so that an interrupt meant for it reaches nothing else.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kestrova::testing {

// Variables to set (a value) or remove (nullopt) in the inherited environment; names in
// UTF-8, compared ignoring case as Windows does.
using WindowsEnvironment = std::map<std::string, std::optional<std::string>>;

class WindowsProcess {
  public:
    // `arguments` follow the quoted program name on the command line as they are (NSIS
    // programs read "/D=<folder>" unquoted, spaces and all). `output_folder` receives
    // stdout.txt and stderr.txt; it must exist. The program gets a console of its own
    // (CREATE_NEW_CONSOLE), so that control events sent to it reach neither this test nor
    // CTest; `creation_flags` adds to that (CREATE_NEW_PROCESS_GROUP would turn its Ctrl-C
    // off).
    WindowsProcess(const std::filesystem::path& program, const std::wstring& arguments,
                   const WindowsEnvironment& changes, const std::filesystem::path& output_folder,
                   DWORD creation_flags = 0);
    // Ends the program if it still runs.
    ~WindowsProcess();
    WindowsProcess(const WindowsProcess&) = delete;
    WindowsProcess& operator=(const WindowsProcess&) = delete;

    // False when CreateProcessW failed; start_error() says why.
    bool started() const { return process_ != nullptr; }
    const std::string& start_error() const { return start_error_; }
    DWORD pid() const { return pid_; }

    // Everything written so far, as written (the C runtime turns "\n" into "\r\n").
    std::string stdout_text() const;
    std::string stderr_text() const;
    // Both outputs, for a failure message.
    std::string output_report() const;
    // True once stdout holds `line` as a whole line; false on time-out or when the program
    // ended without writing it.
    bool wait_for_stdout_line(const std::string& line, std::chrono::milliseconds timeout) const;

    bool running() const;
    // The exit code, or nullopt when the program still runs at the deadline.
    std::optional<DWORD> wait_for_exit(std::chrono::milliseconds timeout) const;

    // Sends a console control event (CTRL_C_EVENT, CTRL_BREAK_EVENT) to the program's own
    // console only: this process leaves its console, attaches to the program's for the call
    // (swallowing the event itself, from then on) and leaves it again. False, with the
    // last error set, when the event could not be sent.
    bool send_console_event(DWORD event) const;

  private:
    std::filesystem::path stdout_path_;
    std::filesystem::path stderr_path_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    std::string start_error_;
};

// A loopback TCP port that nothing listens on at the moment of asking (bound to port 0,
// then closed).
int free_loopback_port();

// A new empty folder under the temp folder, removed with its contents at the end.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A path the build system gave as a Unix path (a cross build's), as Wine's Z: drive shows
// it; other paths as they are.
std::filesystem::path path_from_build(const std::string& build_path);

// Calls `condition` until it holds or the deadline passes; the last answer.
template <typename Condition>
bool wait_until(std::chrono::milliseconds timeout, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(50);
    }
}

}  // namespace kestrova::testing
