#pragma once

// What the fault tests share: a private home, the program started as a user starts it,
// requests to its port, and byte-exact pictures of its files.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace kestrova::faults {

namespace fs = std::filesystem;

// One damaged state file for a parameterised test; test names carry the case's name instead
// of its bytes.
struct DamagedFile {
    const char* name;
    std::string bytes;
};
inline void PrintTo(const DamagedFile& file, std::ostream* out) {
    *out << file.name;
}
using Environment = std::map<std::string, std::optional<std::string>>;

// A home folder of its own for one test, removed with the object.
class TestHome {
  public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const fs::path& path() const { return path_; }
    fs::path data_dir() const { return path_ / ".kestrova"; }
    fs::path macros_dir() const { return data_dir() / "saved_macros"; }

    // The program's environment: this home, an empty runtime folder and no session bus
    // (so no tray), no browser, no update check, a free port of its own, and the given X
    // display or none.
    Environment program_environment(const std::optional<std::string>& display) const;

  private:
    fs::path path_;
    int port_;
};

// Starts the program and waits until its start-up is over (it runs without a tray) and it
// listens on its own port; http_request then talks to this program.
std::unique_ptr<testing::ChildProcess> start_program(const Environment& environment);

struct Answer {
    int status = 0;
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// One request to the program the test started last; nullopt when it does not answer in
// 30 s.
std::optional<Answer> http_request(const std::string& method, const std::string& path,
                                   const std::string& json_body = "{}");

// A macro file as the program would read it: `event_count` moves under `name`.
std::string macro_file_text(const std::string& name, int event_count);

// Every file below `folder`: its path relative to the folder, and its bytes.
std::map<std::string, std::string> files_under(const fs::path& folder);

void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);

}  // namespace kestrova::faults
