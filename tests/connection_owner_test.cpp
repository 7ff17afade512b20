// Only the desktop's own user is served: connections from other accounts are closed
// unanswered and change nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/app_state.h"
#include "http_test_server.h"
#include "macro_test_support.h"
#include "platform/connection_owner.h"
#include "support/captured_console.h"

namespace kestrova {
namespace {

using namespace kestrova::testing;
using platform::ConnectionOwner;

class ConnectionOwnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        paths_ = make_temporary_app_paths("owner");
        reset_app_state();
    }
    void TearDown() override {
        reset_app_state();
        std::filesystem::remove_all(paths_.BASE_DIR.parent_path());
    }
    AppPaths paths_;
};

bool loop_enabled() {
    return get_status()["loop_enabled"].get<bool>();
}

struct RefusedCase {
    const char* name;
    ConnectionOwner owner;
    const char* error_line;
};

class RefusedOwner : public ConnectionOwnerTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedOwner, GetsNoAnswerAndChangesNothing) {
    const RefusedCase& c = GetParam();
    InProcessHttpServer server(
        {.log_requests = false, .connection_owner = [&c](const auto&) { return c.owner; }});
    capture_console_stderr();
    // Three refusals in a row make one console line: at most one a second.
    for (int i = 0; i < 3; ++i) {
        const auto answer = server.client()->post("/api/loop", R"({"action":"enable"})");
        EXPECT_FALSE(answer) << answer->status;
    }
    EXPECT_EQ(captured_console_stderr(), std::string(c.error_line) + "\n");
    EXPECT_FALSE(loop_enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Owners, RefusedOwner,
    ::testing::Values(
        RefusedCase{"another_user", {ConnectionOwner::Kind::other_user, "uid 1234"},
                    "Refused a connection from another user (uid 1234)"},
        RefusedCase{"unknown_owner", {ConnectionOwner::Kind::unknown, ""},
                    "Refused a connection from another user (owner unknown)"}),
    [](const auto& test) { return std::string(test.param.name); });

// curl's exit status and what it printed; `as_nobody` runs it as uid and gid 65534.
std::pair<int, std::string> run_curl(int port, bool as_nobody) {
    std::string command = as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    command += "curl -s -m 10 -w '%{http_code}' -o /dev/null -X POST -H 'Content-Type: "
               "application/json' -d '{\"action\":\"enable\"}' http://127.0.0.1:" +
               std::to_string(port) + "/api/loop 2>/dev/null";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return {-1, ""};
    std::string printed;
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, output) != nullptr) printed += buffer;
    const int status = pclose(output);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

TEST_F(ConnectionOwnerTest, AnotherAccountIsRefusedAndThisOneServed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another account";
    InProcessHttpServer server;
    capture_console_stderr();
    const auto [refused_exit, refused_code] = run_curl(server.port(), true);
    const std::string error = captured_console_stderr();
    // Closed unanswered: curl sees an empty reply (52), or a reset (56) when the close finds
    // the request still unread.
    EXPECT_TRUE(refused_exit == 52 || refused_exit == 56) << "curl exit " << refused_exit;
    EXPECT_EQ(refused_code, "000");
    EXPECT_FALSE(loop_enabled());
    EXPECT_EQ(error, "Refused a connection from another user (uid 65534)\n");

    const auto [served_exit, served_code] = run_curl(server.port(), false);
    EXPECT_EQ(served_exit, 0);
    EXPECT_EQ(served_code, "200");
    EXPECT_TRUE(loop_enabled());
}

}  // namespace
}  // namespace kestrova
