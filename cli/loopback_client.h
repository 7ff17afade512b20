#pragma once

#include <string>
#include <string_view>

namespace kestrova::cli {

// One answer of the running program, or why none came.
struct Answer {
    enum class Outcome { answered, not_running, failed };
    Outcome outcome = Outcome::failed;
    int status = 0;
    std::string body;
    std::string problem;  // when not answered
};

// Sends one request to the program on 127.0.0.1:`port` as its own page would (Host
// localhost:PORT, no Origin), each step within a time limit. A refused connection means
// nothing listens there: `not_running`.
Answer send_request(int port, std::string_view method, std::string_view target,
                    const std::string& body = {});

}  // namespace kestrova::cli
