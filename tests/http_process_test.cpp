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

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(HttpProcessTest, TakenPortEndsOnlyTheServerThread) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(5050);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(holder, 1) != 0) {
        ::close(holder);
        GTEST_SKIP() << "port 5050 is in use by another program";
    }
    const fs::path home = fs::temp_directory_path() / ("kestrova-port-" + std::to_string(getpid()));
    fs::create_directories(home);
    {
        testing::ChildProcess program(KESTROVA_BINARY, {{"HOME", home.string()},
                                                        {"DISPLAY", std::nullopt},
                                                        {"WAYLAND_DISPLAY", std::nullopt}});
        EXPECT_TRUE(program.wait_for_stderr_text("127.0.0.1:5050", 15s)) << program.stderr_text();
        EXPECT_NE(program.stderr_text().find("HTTP server cannot listen on 127.0.0.1:5050"),
                  std::string::npos)
            << program.stderr_text();
        EXPECT_TRUE(program.wait_for_stdout_line("Running without tray.", 15s));
        EXPECT_TRUE(program.running());
        program.send_signal(SIGINT);
        EXPECT_EQ(program.wait_for_exit(5s), 0);
    }
    ::close(holder);
    fs::remove_all(home);
}

}  // namespace
}  // namespace kestrova
