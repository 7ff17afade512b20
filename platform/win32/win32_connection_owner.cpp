// The owner of the peer socket: the system's TCP table names the process owning each
// connection; that process's token names its user, compared with this process's user.
#include <winsock2.h>
// winsock2.h before windows.h and iphlpapi.h.
#include <iphlpapi.h>
#include <sddl.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/connection_owner.h"
#include "platform/win32/wide_text.h"
#include "wine_connection_owner.h"

namespace kestrova::platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The table holds ports in the low 16 bits of a DWORD, in network byte order.
std::uint16_t table_port(DWORD port) {
    return ntohs(static_cast<u_short>(port & 0xffff));
}

bool same_v4_end(DWORD address, DWORD port, const IpEndpoint& endpoint) {
    // The address is in network byte order, as the endpoint's bytes are.
    return endpoint.family == IpEndpoint::Family::v4 && table_port(port) == endpoint.port &&
           std::memcmp(&address, endpoint.address.data(), 4) == 0;
}

bool same_v6_end(const UCHAR (&address)[16], DWORD port, const IpEndpoint& endpoint) {
    return table_port(port) == endpoint.port &&
           std::memcmp(address, endpoint.address.data(), 16) == 0;
}

// The system's table of TCP connections of one family with their owning processes.
std::optional<std::vector<unsigned char>> connection_table(ULONG family) {
    std::vector<unsigned char> table;
    ULONG size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between asking its size and reading it.
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table.resize(size);
        result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                     TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (result != NO_ERROR) return std::nullopt;
    return table;
}

std::optional<DWORD> v4_socket_process(const IpEndpoint& own, const IpEndpoint& peer) {
    const auto table = connection_table(AF_INET);
    if (!table || table->size() < sizeof(MIB_TCPTABLE_OWNER_PID)) return std::nullopt;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table->data());
    const std::size_t room =
        (table->size() - offsetof(MIB_TCPTABLE_OWNER_PID, table)) / sizeof(MIB_TCPROW_OWNER_PID);
    for (std::size_t i = 0; i < rows->dwNumEntries && i < room; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        if (same_v4_end(row.dwLocalAddr, row.dwLocalPort, own) &&
            same_v4_end(row.dwRemoteAddr, row.dwRemotePort, peer))
            return row.dwOwningPid;
    }
    return std::nullopt;
}

// `own` and `peer` as IPv6 ends; an IPv4 pair is looked for in its ::ffff: form, as a
// dual-stack socket holds it.
std::optional<DWORD> v6_socket_process(const IpEndpoint& own, const IpEndpoint& peer) {
    const auto table = connection_table(AF_INET6);
    if (!table || table->size() < sizeof(MIB_TCP6TABLE_OWNER_PID)) return std::nullopt;
    const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table->data());
    const std::size_t room =
        (table->size() - offsetof(MIB_TCP6TABLE_OWNER_PID, table)) / sizeof(MIB_TCP6ROW_OWNER_PID);
    const IpEndpoint own6 = v4_mapped(own);
    const IpEndpoint peer6 = v4_mapped(peer);
    for (std::size_t i = 0; i < rows->dwNumEntries && i < room; ++i) {
        const MIB_TCP6ROW_OWNER_PID& row = rows->table[i];
        if (same_v6_end(row.ucLocalAddr, row.dwLocalPort, own6) &&
            same_v6_end(row.ucRemoteAddr, row.dwRemotePort, peer6))
            return row.dwOwningPid;
    }
    return std::nullopt;
}

// The process whose socket has `own` as its own end and `peer` as the other.
std::optional<DWORD> tcp_socket_process(const IpEndpoint& own, const IpEndpoint& peer) {
    if (own.family == IpEndpoint::Family::v4)
        if (const auto process = v4_socket_process(own, peer)) return process;
    return v6_socket_process(own, peer);
}

// The SID of the user a process runs as, copied out of its token.
std::vector<unsigned char> process_user_sid(HANDLE process) {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return {};
    const UniqueHandle token(raw_token);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> user(size);
    if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    if (!IsValidSid(sid)) return {};
    std::vector<unsigned char> copy(GetLengthSid(sid));
    if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
    return copy;
}

std::vector<unsigned char> user_sid_of_process(DWORD process_id) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) return {};
    return process_user_sid(process.get());
}

// "DOMAIN\name", or the SID's text ("S-1-5-21-...") when the account cannot be named.
std::string account_text(std::vector<unsigned char>& sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD name_size = 256;
    DWORD domain_size = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid.data(), name, &name_size, domain, &domain_size, &use)) {
        std::wstring account = domain_size > 0 ? std::wstring(domain) + L"\\" + name : name;
        return win32::utf8_from_wide(account);
    }
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid.data(), &text)) return {};
    std::string converted = win32::utf8_from_wide(text);
    LocalFree(text);
    return converted;
}

}  // namespace

ConnectionOwner connection_owner(const AcceptedConnection& connection) {
    try {
        if (connection.local.family != connection.remote.family) return {};
        // Under Wine every process has the same Windows user, whoever runs it on the host,
        // and Wine knows no owner for a host program's socket: the host's own table says who
        // owns the connecting socket. It is also far cheaper there than Wine's table of
        // Windows processes (tens of milliseconds for each connection).
        if (win32::running_under_wine())
            return win32::wine_host_socket_owner(connection.remote, connection.local)
                .value_or(ConnectionOwner{});
        // The connecting program's socket: its own end is our peer.
        const auto process_id = tcp_socket_process(connection.remote, connection.local);
        // Process 0 owns no connection on Windows.
        if (!process_id || *process_id == 0) return {};
        std::vector<unsigned char> owner = user_sid_of_process(*process_id);
        std::vector<unsigned char> self = process_user_sid(GetCurrentProcess());
        if (owner.empty() || self.empty()) return {};
        if (EqualSid(owner.data(), self.data()) == FALSE)
            return {ConnectionOwner::Kind::other_user, account_text(owner)};
        // Naming an account may ask a domain controller; this user's name is asked once.
        static const std::string this_user = account_text(self);
        return {ConnectionOwner::Kind::this_user, this_user};
    } catch (...) {
        return {};
    }
}

}  // namespace kestrova::platform
