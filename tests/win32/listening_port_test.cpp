// The page's port belongs to one server: on Windows a socket that allows address reuse lets
// a second program bind a port that is already listening and take its connections.
#include <gtest/gtest.h>

#include "control/http_server.h"

namespace kestrova {
namespace {

TEST(ListeningPort, SecondServerCannotListenOnTheSamePort) {
    const auto first = build_http_server({.log_requests = false});
    const int port = first->bind_listening("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(build_http_server({.log_requests = false})->bind_listening("127.0.0.1", port), -1);
}

}  // namespace
}  // namespace kestrova
