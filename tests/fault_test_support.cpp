#include "fault_test_support.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "support/http_client.h"
#include "support/program_under_test.h"

namespace kestrova::faults {

using namespace std::chrono_literals;

namespace {
// The port of the program the test started last; fault tests run one program at a time.
int program_port = 0;
}  // namespace

TestHome::TestHome() {
    char folder_template[] = "/tmp/kestrova-faults-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = folder_template;
    port_ = testing::free_loopback_port();
}

TestHome::~TestHome() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

Environment TestHome::program_environment(const std::optional<std::string>& display) const {
    return testing::program_environment(path_, port_, display);
}

std::unique_ptr<testing::ChildProcess> start_program(const Environment& environment) {
    auto program = std::make_unique<testing::ChildProcess>(KESTROVA_BINARY, environment);
    if (!program->wait_for_stdout_line("Running without tray.", 60s))
        throw std::runtime_error("the program did not finish its start-up: " +
                                 program->stderr_text());
    const int port = testing::port_of(environment);
    if (!testing::wait_until_listening(program->pid(), port, 30s))
        throw std::runtime_error("the program does not listen on its port " +
                                 std::to_string(port) + ": " + program->stderr_text());
    program_port = port;
    return program;
}

std::optional<Answer> http_request(const std::string& method, const std::string& path,
                                   const std::string& json_body) {
    if (program_port == 0) throw std::logic_error("no program started to send requests to");
    testing::HttpClient client("localhost", program_port, 30s);
    const testing::HttpResult result =
        method == "GET" ? client.get(path) : client.post(path, json_body);
    if (!result) return std::nullopt;
    return Answer{result->status, result->body};
}

std::string macro_file_text(const std::string& name, int event_count) {
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    for (int i = 0; i < event_count; ++i)
        events.push_back(
            {{"type", "move"}, {"x", 10 + i % 500}, {"y", 20 + i % 300}, {"timestamp", i * 0.05}});
    const nlohmann::ordered_json file = {{"name", name},
                                         {"created", "2026-12-15T06:00:00"},
                                         {"events", events},
                                         {"stats", {{"event_count", event_count}}}};
    return file.dump(2, ' ', true);
}

std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
    return files;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace kestrova::faults
