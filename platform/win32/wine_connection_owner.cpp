#include "wine_connection_owner.h"

#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrova::platform::win32 {
namespace {

// Where Wine shows the host's /proc: drive Z: is the host's root folder unless the user
// removed that mapping, in which case nothing is found and the owner stays unknown.
constexpr wchar_t HOST_TCP_TABLE[] = L"Z:\\proc\\net\\tcp";
constexpr wchar_t HOST_PROCESS_STATUS[] = L"Z:\\proc\\self\\status";

std::optional<std::uint32_t> hex_number(const std::string& digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// "0100007F:8F35": the address as the bytes in network order printed as one number of this
// (little-endian) machine, then the port as a plain number.
std::optional<Ipv4Endpoint> host_endpoint(const std::string& text) {
    const auto colon = text.find(':');
    if (colon != 8) return std::nullopt;
    const auto address = hex_number(text.substr(0, colon));
    const auto port = hex_number(text.substr(colon + 1));
    if (!address || !port || *port > 0xffff) return std::nullopt;
    return Ipv4Endpoint{ntohl(*address), static_cast<std::uint16_t>(*port)};
}

bool same(const Ipv4Endpoint& a, const Ipv4Endpoint& b) {
    return a.address == b.address && a.port == b.port;
}

std::optional<unsigned long> host_socket_uid(const Ipv4Endpoint& own, const Ipv4Endpoint& peer) {
    std::ifstream table{std::filesystem::path(HOST_TCP_TABLE)};
    std::string line;
    if (!std::getline(table, line)) return std::nullopt;  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        const auto local_end = host_endpoint(local);
        const auto remote_end = host_endpoint(remote);
        if (local_end && remote_end && same(*local_end, own) && same(*remote_end, peer)) return uid;
    }
    return std::nullopt;
}

// The effective user id from "Uid:\treal\teffective\tsaved\tfilesystem".
std::optional<unsigned long> this_process_host_uid() {
    std::ifstream status{std::filesystem::path(HOST_PROCESS_STATUS)};
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0, effective = 0;
        if (fields >> real >> effective) return effective;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<ConnectionOwner> wine_host_socket_owner(const Ipv4Endpoint& own,
                                                      const Ipv4Endpoint& peer) {
    const auto owner = host_socket_uid(own, peer);
    const auto self = this_process_host_uid();
    if (!owner || !self) return std::nullopt;
    return ConnectionOwner{
        *owner == *self ? ConnectionOwner::Kind::this_user : ConnectionOwner::Kind::other_user,
        "uid " + std::to_string(*owner)};
}

}  // namespace kestrova::platform::win32
