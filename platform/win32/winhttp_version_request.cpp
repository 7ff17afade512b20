// The update check's transport on Windows: WinHTTP, which brings the system's trusted
// certificates and proxy settings. It runs in asynchronous mode, so that the one deadline
// over the whole exchange is kept by closing the request, whatever step it is in.
#include <windows.h>
// After windows.h, which it builds on.
#include <winhttp.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/version_request.h"
#include "platform/win32/wide_text.h"

namespace kestrova::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct InternetCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using UniqueInternet = std::unique_ptr<void, InternetCloser>;

struct EventCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueEvent = std::unique_ptr<void, EventCloser>;

// What the request's callbacks and the waiting thread share. WinHTTP calls back on threads
// of its own, sometimes inside the call that started the step, and may do so after the
// waiting thread has given up; the exchange lives until the request handle's last callback.
struct Exchange {
    std::size_t max_body_bytes = 0;
    UniqueEvent finished{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    // Held while a callback decides on and starts the next step, and by the waiting thread
    // to end the exchange, so that no step starts on a handle that is being closed. Recursive
    // because a step may complete, and call back, inside the call that starts it.
    std::recursive_mutex mutex;
    bool ended = false;  // no further step may start
    bool succeeded = false;
    unsigned status = 0;
    std::string body;
    char buffer[16384];
};

// The callbacks' own reference, released by the request handle's last callback.
using ExchangeReference = std::shared_ptr<Exchange>;

void finish(Exchange& exchange, bool succeeded) {
    exchange.ended = true;
    exchange.succeeded = succeeded;
    SetEvent(exchange.finished.get());
}

bool read_status(HINTERNET request, Exchange& exchange) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return false;
    exchange.status = status;
    return true;
}

void CALLBACK on_request_status(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD info_length) {
    if (context == 0) return;
    auto* reference = reinterpret_cast<ExchangeReference*>(context);
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        delete reference;  // the handle's last callback
        return;
    }
    Exchange& exchange = **reference;
    try {
        std::lock_guard lock(exchange.mutex);
        if (exchange.ended) return;
        bool started = true;
        switch (status) {
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
                started = WinHttpReceiveResponse(request, nullptr);
                break;
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                started =
                    read_status(request, exchange) && WinHttpQueryDataAvailable(request, nullptr);
                break;
            case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
                const DWORD available = *static_cast<const DWORD*>(info);
                if (available == 0) {
                    finish(exchange, true);  // the whole body is in
                    return;
                }
                const DWORD wanted = std::min<DWORD>(available, sizeof exchange.buffer);
                started = WinHttpReadData(request, exchange.buffer, wanted, nullptr);
                break;
            }
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                if (info_length == 0) {
                    finish(exchange, true);
                    return;
                }
                if (exchange.body.size() + info_length > exchange.max_body_bytes) {
                    finish(exchange, false);
                    return;
                }
                exchange.body.append(static_cast<const char*>(info), info_length);
                started = WinHttpQueryDataAvailable(request, nullptr);
                break;
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
                started = false;
                break;
            default:
                return;
        }
        if (!started) finish(exchange, false);
    } catch (...) {
        // Nothing may unwind into WinHTTP; the waiting thread's deadline ends the exchange.
    }
}

HINTERNET open_session(const std::string& user_agent) {
    const std::wstring agent = win32::wide_from_utf8(user_agent);
    // The automatic proxy (Windows 8.1 and later) follows the system's settings, scripts
    // included; before that the default proxy of netsh/the registry is what there is.
    HINTERNET session =
        WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session == nullptr)
        session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    return session;
}

struct Server {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
};

// "http://host", "https://host:8443", "http://[::1]:8080": scheme, host and port only.
std::optional<Server> split_server(const std::string& scheme_host_port) {
    std::wstring address = win32::wide_from_utf8(scheme_host_port);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts))
        return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return std::nullopt;
    if (parts.dwHostNameLength == 0 || parts.dwUrlPathLength != 0 || parts.dwExtraInfoLength != 0)
        return std::nullopt;
    return Server{parts.nScheme == INTERNET_SCHEME_HTTPS,
                  std::wstring(parts.lpszHostName, parts.dwHostNameLength), parts.nPort};
}

int milliseconds_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 0x7fffffff));
}

}  // namespace

std::optional<HttpReply> http_get(const ServiceAddress& address, const std::string& target,
                                  const std::string& user_agent,
                                  std::chrono::milliseconds time_limit,
                                  std::size_t max_body_bytes) {
    try {
        const auto deadline = Clock::now() + time_limit;
        const auto server = split_server(address.scheme_host_port);
        if (!server || target.empty() || target.front() != '/') return std::nullopt;

        const UniqueInternet session(open_session(user_agent));
        if (!session) return std::nullopt;
        // WinHTTP's own limits, so that it gives up as well; the wait below is what counts.
        const int limit = std::max(1, milliseconds_left(deadline));
        WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);
        const UniqueInternet connection(
            WinHttpConnect(session.get(), server->host.c_str(), server->port, 0));
        if (!connection) return std::nullopt;
        const std::wstring path = win32::wide_from_utf8(target);
        static const wchar_t* accepted[] = {L"application/json", nullptr};
        // Certificates are checked in full (chain to the system's trusted roots, host name,
        // validity) as WinHTTP does unless told otherwise; nothing here tells it otherwise.
        const UniqueInternet request(WinHttpOpenRequest(
            connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER, accepted,
            WINHTTP_FLAG_ESCAPE_DISABLE | (server->secure ? WINHTTP_FLAG_SECURE : 0)));
        if (!request) return std::nullopt;
        DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled,
                              sizeof disabled))
            return std::nullopt;

        auto exchange = std::make_shared<Exchange>();
        exchange->max_body_bytes = max_body_bytes;
        if (!exchange->finished) return std::nullopt;
        auto* reference = new ExchangeReference(exchange);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(reference);
        if (WinHttpSetStatusCallback(
                request.get(), on_request_status,
                WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                0) == WINHTTP_INVALID_STATUS_CALLBACK ||
            !WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context,
                              sizeof context)) {
            delete reference;  // no callback will ever carry it
            return std::nullopt;
        }
        // From here on the request handle's last callback releases the reference.
        {
            std::lock_guard lock(exchange->mutex);
            if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                    WINHTTP_NO_REQUEST_DATA, 0, 0, context))
                finish(*exchange, false);
        }
        WaitForSingleObject(exchange->finished.get(),
                            static_cast<DWORD>(milliseconds_left(deadline)));
        std::optional<HttpReply> reply;
        {
            std::lock_guard lock(exchange->mutex);
            if (exchange->ended && exchange->succeeded)
                reply = HttpReply{exchange->status, std::move(exchange->body)};
            exchange->ended = true;  // a late callback starts nothing more
        }
        return reply;  // closing the request cancels whatever it was still doing
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kestrova::platform
