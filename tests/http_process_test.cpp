// The program as a process when its port is taken: the server thread reports and ends,
// everything else starts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "support/child_process.h"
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

}  // namespace
}  // namespace kestrova
