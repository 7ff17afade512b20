#include "program_under_test.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;

// Inodes of the sockets listening on 127.0.0.1:port, from /proc/net/tcp.
std::vector<std::string> listening_socket_inodes(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // header
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::vector<std::string> inodes;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (local == wanted && state == "0A") inodes.push_back(inode);
    }
    return inodes;
}

bool process_holds_socket(pid_t pid, const std::string& inode) {
    const std::string target = "socket:[" + inode + "]";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code link_error;
        if (fs::read_symlink(entry.path(), link_error).string() == target) return true;
    }
    return false;
}

}  // namespace

int free_loopback_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (probe >= 0) ::close(probe);
        throw std::runtime_error("no free loopback port");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

Environment program_environment(const fs::path& home, int port,
                                const std::optional<std::string>& display) {
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    return {{"HOME", home.string()},
            {"XDG_RUNTIME_DIR", (home / "runtime").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"DISPLAY", display},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"XDG_SESSION_TYPE", std::nullopt},
            {"KESTROVA_BROWSER", "/bin/true"},
            {"KESTROVA_UPDATE_URL", ""},
            {"KESTROVA_PORT", std::to_string(port)}};
}

int port_of(const Environment& environment) {
    const auto it = environment.find("KESTROVA_PORT");
    if (it == environment.end() || !it->second) throw std::logic_error("no KESTROVA_PORT given");
    return std::stoi(*it->second);
}

bool wait_until_listening(pid_t pid, int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const std::string& inode : listening_socket_inodes(port))
            if (process_holds_socket(pid, inode)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<RawAnswer> raw_http(int port, const std::string& request) {
    const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return std::nullopt;
    const timeval limit{10, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string received;
    if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(connection, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
            received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(connection);
    const std::size_t head_end = received.find("\r\n\r\n");
    if (head_end == std::string::npos || received.compare(0, 5, "HTTP/") != 0) return std::nullopt;
    RawAnswer answer;
    answer.head = received.substr(0, head_end);
    answer.body = received.substr(head_end + 4);
    answer.status = std::stoi(received.substr(received.find(' ') + 1, 3));
    return answer;
}

std::optional<RawAnswer> http_get(int port, const std::string& path) {
    return raw_http(port, "GET " + path + " HTTP/1.0\r\nHost: localhost:" + std::to_string(port) +
                              "\r\n\r\n");
}

std::optional<RawAnswer> http_post(int port, const std::string& path, const std::string& body) {
    return raw_http(port, "POST " + path + " HTTP/1.0\r\nHost: localhost:" +
                              std::to_string(port) +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body);
}

}  // namespace kestrova::testing
