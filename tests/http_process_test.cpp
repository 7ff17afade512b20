// The program as a process when its port is taken, on 127.0.0.1 or on ::1: the server
// thread reports and ends, everything else starts, and no browser is sent to the port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/child_process.h"
#include "support/fake_browser.h"
#include "support/loopback_v6.h"
#include "support/program_under_test.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A listening socket on a free loopback port, standing for another program on that port.
class PortHolder {
  public:
    PortHolder() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 1) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot hold a loopback port");
        port_ = ntohs(address.sin_port);
    }
    ~PortHolder() { ::close(socket_); }
    int port() const { return port_; }

  private:
    int socket_ = -1;
    int port_ = 0;
};

TEST(HttpProcessTest, TakenPortEndsOnlyTheServerThread) {
    const PortHolder holder;
    const std::string address = "127.0.0.1:" + std::to_string(holder.port());
    const fs::path home = fs::temp_directory_path() / ("kestrova-port-" + std::to_string(getpid()));
    fs::create_directories(home);
    {
        testing::ChildProcess program(
            KESTROVA_BINARY, testing::program_environment(home, holder.port(), std::nullopt));
        EXPECT_TRUE(program.wait_for_stderr_text(address, 15s)) << program.stderr_text();
        EXPECT_NE(program.stderr_text().find("HTTP server cannot listen on " + address),
                  std::string::npos)
            << program.stderr_text();
        EXPECT_TRUE(program.wait_for_stdout_line("Running without tray.", 15s));
        EXPECT_TRUE(program.running());
        program.send_signal(SIGINT);
        EXPECT_EQ(program.wait_for_exit(5s), 0);
    }
    fs::remove_all(home);
}

// Another account listening on [::1]:<port> as long as it lives, or telling that it could
// not: prints "listening", or "bind failed <errno>" and ends with status 3.
class OtherAccountOnIpv6Loopback {
  public:
    explicit OtherAccountOnIpv6Loopback(int port)
        : process_("/usr/bin/setpriv", {},
                   {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3", "-c",
                    SCRIPT, std::to_string(port)}) {}
    bool listening() { return process_.wait_for_stdout_line("listening", 15s); }
    bool refused() {
        return process_.wait_for_stdout_line("bind failed 98", 15s) &&
               process_.wait_for_exit(15s) == 3;
    }

  private:
    static constexpr const char* SCRIPT =
        "import socket, sys, time\n"
        "s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)\n"
        "s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)\n"
        "try:\n"
        "    s.bind(('::1', int(sys.argv[1])))\n"
        "    s.listen(1)\n"
        "except OSError as e:\n"
        "    print('bind failed', e.errno, flush=True)\n"
        "    sys.exit(3)\n"
        "print('listening', flush=True)\n"
        "time.sleep(600)\n";
    testing::ChildProcess process_;
};

class Ipv6LoopbackProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::ipv6_loopback_available())
            GTEST_SKIP() << "this machine has no IPv6 loopback (::1) to take";
        if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another account";
        home_ = fs::temp_directory_path() / ("kestrova-v6-" + std::to_string(getpid()));
        fs::create_directories(home_);
        environment_ = testing::program_environment(home_, port_, std::nullopt);
        environment_["KESTROVA_BROWSER"] = browser_.command();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    int port_ = testing::free_loopback_port();
    fs::path home_;
    testing::Environment environment_;
    testing::FakeBrowser browser_;
};

TEST_F(Ipv6LoopbackProcessTest, PortTakenThereBeforeStartIsATakenPortAndOpensNoBrowser) {
    OtherAccountOnIpv6Loopback other(port_);
    ASSERT_TRUE(other.listening());
    testing::ChildProcess program(KESTROVA_BINARY, environment_);
    const std::string line =
        "HTTP server cannot listen on [::1]:" + std::to_string(port_) + ": Address already in use";
    EXPECT_TRUE(program.wait_for_stderr_text(line, 15s)) << program.stderr_text();
    EXPECT_TRUE(program.wait_for_stdout_line("Running without tray.", 15s));
    EXPECT_TRUE(program.running());
    // Nor is 127.0.0.1 kept: the page's port is the other program's, on both addresses.
    EXPECT_FALSE(testing::wait_until_listening(program.pid(), port_, 0ms));
    // With a port of its own the browser opens a second after start-up (the next test);
    // here none may come at all.
    EXPECT_FALSE(browser_.wait_for_opened(1, 5s)) << browser_.opened_urls().front();
    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(5s), 0);
}

TEST_F(Ipv6LoopbackProcessTest, ProgramHoldsThePortThereOnceStarted) {
    testing::ChildProcess program(KESTROVA_BINARY, environment_);
    ASSERT_TRUE(testing::wait_until_listening(program.pid(), port_, 30s)) << program.stderr_text();
    EXPECT_TRUE(browser_.wait_for_opened(1, 15s));
    OtherAccountOnIpv6Loopback other(port_);
    EXPECT_TRUE(other.refused());
    program.send_signal(SIGINT);
    EXPECT_EQ(program.wait_for_exit(5s), 0);
}

// A system without IPv6 loopback: a network namespace of its own whose ::1 is switched off.
// The program serves 127.0.0.1 there, opens the browser, and says nothing about IPv6.
TEST(HttpProcessTest, WithoutIpv6LoopbackServesIpv4AloneAndSaysNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
    const int port = testing::free_loopback_port();
    const fs::path home =
        fs::temp_directory_path() / ("kestrova-no-v6-" + std::to_string(getpid()));
    const testing::FakeBrowser browser;
    testing::Environment environment = testing::program_environment(home, port, std::nullopt);
    environment["KESTROVA_BROWSER"] = browser.command();
    {
        testing::ChildProcess program(
            "/usr/bin/unshare", environment,
            {"-n", "/bin/sh", "-c",
             "ip link set lo up && echo 1 > /proc/sys/net/ipv6/conf/lo/disable_ipv6 && "
             "exec \"$0\"",
             KESTROVA_BINARY});
        ASSERT_TRUE(program.wait_for_stdout_line("Running without tray.", 15s))
            << program.stderr_text();
        EXPECT_TRUE(browser.wait_for_opened(1, 15s));
        const std::string request =
            "nsenter --net=/proc/" + std::to_string(program.pid()) +
            "/ns/net curl -s -m 10 -o /dev/null -w '%{http_code}' -H 'Host: localhost:" +
            std::to_string(port) + "' http://127.0.0.1:" + std::to_string(port) + "/api/status";
        FILE* output = popen(request.c_str(), "r");
        ASSERT_NE(output, nullptr);
        char code[8] = {};
        const bool read = std::fgets(code, sizeof code, output) != nullptr;
        pclose(output);
        EXPECT_TRUE(read);
        EXPECT_STREQ(code, "200");
        // Everything start-up writes before its last line has been written by now.
        program.drain_output(100ms);
        EXPECT_EQ(program.stderr_text().find("HTTP server"), std::string::npos)
            << program.stderr_text();
        program.send_signal(SIGINT);
        EXPECT_EQ(program.wait_for_exit(5s), 0);
    }
    fs::remove_all(home);
}

}  // namespace
}  // namespace kestrova
