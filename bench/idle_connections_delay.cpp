// How much 1,000 idle connections and a client sending one byte every 2 s delay another
// client's GET /api/status: the program's HTTP server alone in a child process, the same
// requests timed without and then with that load, in one run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "result_line.h"
#include "support/child_process.h"
#include "support/http_client.h"

namespace {

using namespace std::chrono;
using namespace kestrova;

constexpr int IDLE_CONNECTIONS = 1000;
constexpr int SAMPLES = 400;
constexpr double DELAY_TARGET_MS = 50;

class Socket {
  public:
    explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool connected() const { return connected_; }
    void send_byte(char byte) const { ::send(fd_, &byte, 1, MSG_NOSIGNAL); }

  private:
    int fd_;
    bool connected_ = false;
};

// One byte of a request line every two seconds until destroyed.
class SlowClient {
  public:
    explicit SlowClient(int port) : socket_(port), thread_([this] { trickle(); }) {}
    ~SlowClient() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        thread_.join();
    }

  private:
    void trickle() {
        const std::string line = "GET /api/status HTTP/1.1\r\n";
        std::unique_lock lock(mutex_);
        for (std::size_t i = 0; !stopping_; i = (i + 1) % line.size()) {
            socket_.send_byte(line[i]);
            stop_.wait_for(lock, seconds(2), [&] { return stopping_; });
        }
    }

    Socket socket_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

struct Latency {
    double median_ms = 0;
    double p99_ms = 0;
    int failures = 0;
};

// Each request on a connection of its own, as a newly opened page's first request is.
Latency measure(int port) {
    std::vector<double> samples;
    Latency result;
    for (int i = 0; i < SAMPLES; ++i) {
        testing::HttpClient client("127.0.0.1", port, seconds(10));
        const auto start = steady_clock::now();
        const auto answer = client.get("/api/status");
        samples.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        if (!answer || answer->status != 200) ++result.failures;
    }
    std::sort(samples.begin(), samples.end());
    result.median_ms = samples[samples.size() / 2];
    result.p99_ms = samples[samples.size() * 99 / 100];
    return result;
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    testing::ChildProcess server(HTTP_BENCH_SERVER, {});
    if (!server.wait_for_stdout_line("", seconds(10)) || server.stdout_lines().empty()) {
        std::fprintf(stderr, "the server did not start: %s\n", server.stderr_text().c_str());
        return 1;
    }
    const int port = std::stoi(server.stdout_lines().front());

    measure(port);  // warm-up
    const Latency quiet = measure(port);

    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < IDLE_CONNECTIONS; ++i) idle.push_back(std::make_unique<Socket>(port));
    const auto connected = std::count_if(idle.begin(), idle.end(),
                                         [](const auto& socket) { return socket->connected(); });
    SlowClient slow(port);
    const auto first_start = steady_clock::now();
    const bool first_answered = static_cast<bool>(
        testing::HttpClient("127.0.0.1", port, seconds(10)).get("/api/status"));
    const double first_ms =
        duration<double, std::milli>(steady_clock::now() - first_start).count();
    const Latency loaded = measure(port);

    std::printf("%ld of %d idle connections open, a slow client, %d requests each way\n",
                static_cast<long>(connected), IDLE_CONNECTIONS, SAMPLES);
    std::printf("quiet:  median %.3f ms, p99 %.3f ms, %d failed\n", quiet.median_ms, quiet.p99_ms,
                quiet.failures);
    std::printf("loaded: median %.3f ms, p99 %.3f ms, %d failed; first request after the "
                "connections opened %.3f ms\n",
                loaded.median_ms, loaded.p99_ms, loaded.failures, first_ms);
    const double added_ms = loaded.p99_ms - quiet.p99_ms;
    const bool ok = connected == IDLE_CONNECTIONS && first_answered && loaded.failures == 0 &&
                    quiet.failures == 0;
    bench::print_result("HTTP delay from 1,000 idle connections and a slow client, p99",
                        bench::format("+%.2f ms", added_ms),
                        bench::format("p99 %.2f ms without", quiet.p99_ms), "-", "<= 50 ms",
                        ok && added_ms <= DELAY_TARGET_MS);
    bench::print_result("HTTP first request right after 1,000 connections opened",
                        bench::format("%.2f ms", first_ms),
                        bench::format("median %.2f ms quiet", quiet.median_ms), "-", "<= 50 ms",
                        ok && first_ms - quiet.median_ms <= DELAY_TARGET_MS);
    server.send_signal(SIGTERM);
    server.wait_for_exit(seconds(10));
    return ok ? 0 : 1;
}
