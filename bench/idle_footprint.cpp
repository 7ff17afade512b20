// Idle footprint: the real program started normally under a private Xvfb and left alone;
// resident memory (VmRSS) and CPU use (utime + stime) over the idle seconds that follow
// its start-up. Once with no tray host (it runs on without a tray) and once with a
// StatusNotifier host on a private session bus (the tray icon registers).
//
//   kestrova_idle_footprint [idle seconds] [program]
//
// Targets are absolute: at most 40 MB resident and under 0.5 % of a core.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "program_process.h"
#include "result_line.h"
#include "support/child_process.h"
#include "support/dbus_session.h"
#include "support/program_under_test.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono;
using namespace kestrova;
namespace fs = std::filesystem;

// Below the 29.9 MB the program used while its HTTP server held a 64-thread pool.
constexpr double RSS_TARGET_MB = 29.9;
// Without a tray: main, the HTTP loop and its two workers, the hooks and what start-up leaves.
constexpr int THREAD_TARGET_NO_TRAY = 8;
constexpr double CPU_TARGET_PERCENT = 0.5;

bool log_has_line(const fs::path& log, const std::string& text) {
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

bool wait_for_log_line(const fs::path& log, const std::string& text, seconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (steady_clock::now() < deadline) {
        if (log_has_line(log, text)) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

struct Footprint {
    double rss_mb = 0;       // at the end of the idle window
    double peak_rss_mb = 0;  // highest sample in the window
    double cpu_percent = 0;
    int threads = 0;
};

int thread_count(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return 0;
}

// Starts the program, waits for its start-up to end (`ready` returns true), lets its
// start-up threads finish, then measures `idle_s` seconds.
std::optional<Footprint> measure(const std::string& program, const bench::TemporaryHome& home,
                                 std::optional<std::string> bus, double idle_s,
                                 const std::function<bool(const fs::path& log)>& ready) {
    const fs::path log = home.path() / "program.log";
    bench::ProgramProcess kestrova(program,
                                   {{"HOME", home.path().string()},
                                    {"XDG_RUNTIME_DIR", home.runtime_dir().string()},
                                    {"DBUS_SESSION_BUS_ADDRESS", std::move(bus)},
                                    {"WAYLAND_DISPLAY", std::nullopt},
                                    {"KESTROVA_BROWSER", "/bin/true"},
                                    {"KESTROVA_UPDATE_URL", ""},
                                    {"KESTROVA_PORT", std::to_string(testing::free_loopback_port())}},
                                   log);
    if (!ready(log)) {
        std::fprintf(stderr, "the program did not finish starting (log %s)\n", log.c_str());
        return std::nullopt;
    }
    // The browser launch runs 1 s after the hooks; the first status answers build caches.
    std::this_thread::sleep_for(2s);
    const auto start = steady_clock::now();
    const double cpu_before_s = bench::cpu_seconds(kestrova.pid());
    Footprint result;
    while (duration<double>(steady_clock::now() - start).count() < idle_s) {
        std::this_thread::sleep_for(250ms);
        result.peak_rss_mb = std::max(
            result.peak_rss_mb, static_cast<double>(bench::resident_kib(kestrova.pid())) / 1024);
    }
    const double wall_s = duration<double>(steady_clock::now() - start).count();
    result.cpu_percent = 100 * (bench::cpu_seconds(kestrova.pid()) - cpu_before_s) / wall_s;
    result.rss_mb = static_cast<double>(bench::resident_kib(kestrova.pid())) / 1024;
    result.threads = thread_count(kestrova.pid());
    if (!kestrova.running()) return std::nullopt;
    return result;
}

void report(const std::string& variant, const Footprint& footprint, double idle_s) {
    std::printf(
        "%s: resident %.1f MB at the end (peak %.1f MB), CPU %.2f %% over %.0f s, %d threads\n",
        variant.c_str(), footprint.rss_mb, footprint.peak_rss_mb, footprint.cpu_percent, idle_s,
        footprint.threads);
    bench::print_result("idle footprint, " + variant + ": resident memory",
                        bench::format("%.1f MB", footprint.peak_rss_mb), "-", "-", "< 29.9 MB",
                        footprint.peak_rss_mb < RSS_TARGET_MB);
    if (variant == "no tray host")
        bench::print_result("idle footprint, " + variant + ": threads",
                            std::to_string(footprint.threads), "-", "-",
                            "<= " + std::to_string(THREAD_TARGET_NO_TRAY),
                            footprint.threads <= THREAD_TARGET_NO_TRAY);
    bench::print_result("idle footprint, " + variant + ": CPU over " +
                            std::to_string(static_cast<int>(idle_s)) + " s",
                        bench::format("%.2f %%", footprint.cpu_percent), "-", "-", "< 0.5 %",
                        footprint.cpu_percent < CPU_TARGET_PERCENT);
}

}  // namespace

int main(int argc, char** argv) {
    const double idle_s = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10;
    const std::string program = argc > 2 ? argv[2] : KESTROVA_BINARY;
    signal(SIGPIPE, SIG_IGN);
    int failures = 0;
    {
        testing::XvfbServer xvfb;
        bench::TemporaryHome home("kestrova-idle");
        const auto footprint =
            measure(program, home, std::nullopt, idle_s, [](const fs::path& log) {
                return wait_for_log_line(log, "Running without tray.", seconds(30));
            });
        if (footprint)
            report("no tray host", *footprint, idle_s);
        else
            ++failures;
    }
    {
        testing::XvfbServer xvfb;
        testing::DbusSession bus;
        testing::ChildProcess host("/usr/bin/python3",
                                   {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
                                   {STATUS_NOTIFIER_HOST_SCRIPT, "watch"});
        if (!host.wait_for_stdout_line("READY", 30s)) {
            std::fprintf(stderr, "the stand-in tray host did not start: %s\n",
                         host.stderr_text().c_str());
            return 1;
        }
        bench::TemporaryHome home("kestrova-idle");
        const auto footprint = measure(program, home, bus.address(), idle_s, [&](const fs::path&) {
            return host.wait_for_stdout_line("REGISTERED ", 30s);
        });
        if (footprint)
            report("tray icon shown", *footprint, idle_s);
        else
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
