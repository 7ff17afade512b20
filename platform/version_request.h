#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace kestrova::platform {

// An http or https server and a path on it, as split from the service's base address.
struct ServiceAddress {
    std::string scheme_host_port;  // "https://updates.example.org:8443"
    std::string path_prefix;       // "" or "/some/prefix", without a trailing "/"
};

struct HttpReply {
    unsigned status = 0;
    std::string body;
};

// One GET of `target` on the server of `address`, sent as `user_agent`, redirects not followed. Over https the
// server's certificate must chain to the system's trusted certificates (on Linux OpenSSL's
// default paths, so SSL_CERT_FILE and SSL_CERT_DIR count; on Windows the system store) and
// name the host; the host name goes out as SNI. The whole exchange, name look-up included, ends within `time_limit`. nullopt on
// any failure: no connection, refused certificate, time-out, a body over `max_body_bytes`.
// Never throws.
std::optional<HttpReply> http_get(const ServiceAddress& address, const std::string& target,
                                  const std::string& user_agent,
                                  std::chrono::milliseconds time_limit, std::size_t max_body_bytes);

}  // namespace kestrova::platform
