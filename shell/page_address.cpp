#include "page_address.h"

#include <charconv>
#include <string_view>

namespace kestrova {
namespace {

int chosen_port = DEFAULT_PAGE_PORT;

// The refused value as it can be shown on one console line.
std::string printable(std::string_view value) {
    std::string shown;
    for (char c : value.substr(0, 40)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    if (value.size() > 40) shown += "...";
    return shown;
}

}  // namespace

PagePortChoice page_port_from(const char* value) {
    if (value == nullptr) return {};
    const std::string_view text(value);
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == text.npos;
    if (digits_only && error == std::errc() && end == text.data() + text.size() && port >= 1 &&
        port <= 65535)
        return {port, {}};
    return {DEFAULT_PAGE_PORT, "KESTROVA_PORT \"" + printable(text) +
                                   "\" is not a port number from 1 to 65535; using " +
                                   std::to_string(DEFAULT_PAGE_PORT) + "."};
}

void set_page_port(int port) {
    chosen_port = port;
}

int page_port() {
    return chosen_port;
}

std::string page_url() {
    return "http://localhost:" + std::to_string(chosen_port);
}

}  // namespace kestrova
