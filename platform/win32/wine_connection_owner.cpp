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
constexpr wchar_t HOST_TCP6_TABLE[] = L"Z:\\proc\\net\\tcp6";
// The state column's value for an established connection.
constexpr const char* ESTABLISHED = "01";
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

// "0100007F:8F35": the address as groups of four bytes (one group for IPv4, four for IPv6),
// each group's bytes in network order printed as one number of this (little-endian)
// machine, then the port as a plain number.
std::optional<IpEndpoint> host_endpoint(const std::string& text) {
    const auto colon = text.find(':');
    if (colon != 8 && colon != 32) return std::nullopt;
    IpEndpoint endpoint;
    endpoint.family = colon == 8 ? IpEndpoint::Family::v4 : IpEndpoint::Family::v6;
    for (std::size_t group = 0; group * 8 < colon; ++group) {
        const auto bytes = hex_number(text.substr(group * 8, 8));
        if (!bytes) return std::nullopt;
        for (std::size_t i = 0; i < 4; ++i)
            endpoint.address[group * 4 + i] = static_cast<std::uint8_t>(*bytes >> (8 * i));
    }
    const auto port = hex_number(text.substr(colon + 1));
    if (!port || *port > 0xffff) return std::nullopt;
    endpoint.port = static_cast<std::uint16_t>(*port);
    return endpoint;
}

// The uid owning the socket with these ends in one of the host's tables, when it is open
// (an inode) and established: a closed socket reads as owned by uid 0.
std::optional<unsigned long> socket_uid_in(const wchar_t* table_path, const IpEndpoint& own,
                                           const IpEndpoint& peer) {
    std::ifstream table{std::filesystem::path(table_path)};
    std::string line;
    if (!std::getline(table, line)) return std::nullopt;  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, timeout, inode;
        unsigned long uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        const auto local_end = host_endpoint(local);
        const auto remote_end = host_endpoint(remote);
        if (!local_end || !remote_end || *local_end != own || *remote_end != peer) continue;
        if (state != ESTABLISHED || inode == "0") return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

std::optional<unsigned long> host_socket_uid(const IpEndpoint& own, const IpEndpoint& peer) {
    // An IPv4 connection of a dual-stack socket is listed among the IPv6 ones, as ::ffff:.
    if (own.family == IpEndpoint::Family::v4)
        if (const auto uid = socket_uid_in(HOST_TCP_TABLE, own, peer)) return uid;
    return socket_uid_in(HOST_TCP6_TABLE, v4_mapped(own), v4_mapped(peer));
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

std::optional<ConnectionOwner> wine_host_socket_owner(const IpEndpoint& own,
                                                      const IpEndpoint& peer) {
    const auto owner = host_socket_uid(own, peer);
    const auto self = this_process_host_uid();
    if (!owner || !self) return std::nullopt;
    return ConnectionOwner{
        *owner == *self ? ConnectionOwner::Kind::this_user : ConnectionOwner::Kind::other_user,
        "uid " + std::to_string(*owner)};
}

}  // namespace kestrova::platform::win32
