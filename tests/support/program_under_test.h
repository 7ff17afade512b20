#pragma once

// What every test that starts the program gives it: a port of its own, a private home, config
// and runtime folder, no session bus, no real browser, no update service, no Wayland, and the
// display the test names or none. A test run by hand therefore never reaches the
// developer's panel, browser, network or own copy of the program.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kestrova::testing {

using Environment = std::map<std::string, std::optional<std::string>>;

// A loopback TCP port that nothing listens on at the moment of asking.
int free_loopback_port();

// The environment above. Creates `home`/runtime for XDG_RUNTIME_DIR.
Environment program_environment(const std::filesystem::path& home, int port,
                                const std::optional<std::string>& display);

// The port an environment from program_environment gives the program.
int port_of(const Environment& environment);

// True once the process `pid` itself holds the listening socket on 127.0.0.1:`port`
// (read from /proc), so that requests to that port reach the program the test started and
// never another copy that happens to hold it.
bool wait_until_listening(pid_t pid, int port, std::chrono::milliseconds timeout);

struct RawAnswer {
    int status = 0;
    std::string head;  // status line and headers
    std::string body;
};

// Sends `request` (a whole HTTP/1.0 request as bytes) to 127.0.0.1:`port` and reads the
// answer until the server closes; nullopt when nothing complete arrives within 10 s.
std::optional<RawAnswer> raw_http(int port, const std::string& request);

// A plain request with the Host the page itself sends.
std::optional<RawAnswer> http_get(int port, const std::string& path);
std::optional<RawAnswer> http_post(int port, const std::string& path, const std::string& body);

}  // namespace kestrova::testing
