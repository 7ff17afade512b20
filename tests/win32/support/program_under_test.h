#pragma once

// The Windows program as a test starts it: a port of its own, private APPDATA and
// USERPROFILE folders, a stand-in browser that does nothing, no update service; started,
// then waited for until it serves its port.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "support/http_client.h"
#include "windows_process.h"

namespace kestrova::testing {

// The APPDATA a program under test started in `folder` gets.
std::filesystem::path appdata_folder_in(const std::filesystem::path& folder);

class ProgramUnderTest {
  public:
    // `program` is the .exe to start (the build's or an installed one); `folder` holds the
    // data folders and the output files.
    ProgramUnderTest(const std::filesystem::path& program, const std::filesystem::path& folder);

    // True once the program answers GET /api/status on its port; false when it ended or
    // the deadline passed first.
    bool wait_until_serving(std::chrono::milliseconds timeout);

    int port() const { return port_; }
    const std::filesystem::path& appdata() const { return appdata_; }
    WindowsProcess& process() { return *process_; }
    HttpClient& http() { return http_; }

  private:
    std::filesystem::path appdata_;
    int port_;
    std::unique_ptr<WindowsProcess> process_;
    HttpClient http_;
};

}  // namespace kestrova::testing
