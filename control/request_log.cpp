#include "request_log.h"

#include <cstdio>

namespace kestrova {
namespace {

std::string printable(std::string_view text) {
    std::string result;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace

bool request_is_logged(std::string_view method, int status) {
    return status >= 400 || (method != "GET" && method != "HEAD");
}

std::string request_log_line(std::string_view remote_address, std::string_view request_line,
                             int status) {
    return std::string(remote_address) + " - \"" + printable(request_line) + "\" " +
           std::to_string(status);
}

}  // namespace kestrova
