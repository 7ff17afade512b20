#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// A development run logs the requests that change something and every failure; the page's
// polling, its files and the page itself leave the console quiet when they succeed.
bool request_is_logged(std::string_view method, int status);

// `<address> - "<METHOD target HTTP/1.1>" <status>`, control characters made visible.
std::string request_log_line(std::string_view remote_address, std::string_view request_line,
                             int status);

}  // namespace kestrova
