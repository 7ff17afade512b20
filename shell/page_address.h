#pragma once

#include <string>

namespace kestrova {

// The port the page is served on unless KESTROVA_PORT names another.
inline constexpr int DEFAULT_PAGE_PORT = 5050;

struct PagePortChoice {
    int port = DEFAULT_PAGE_PORT;
    std::string complaint;  // one console line when the value was refused, else empty
};

// Reads KESTROVA_PORT's value (nullptr when unset): a whole number from 1 to 65535, in
// decimal digits only. Anything else gives the default port and a complaint.
PagePortChoice page_port_from(const char* value);

// Set once at start-up, before any other thread runs; read-only afterwards.
void set_page_port(int port);
int page_port();

// The page's address as the browser, the tray and the banner show it.
std::string page_url();

}  // namespace kestrova
