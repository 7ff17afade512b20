#include "support/version_service.h"

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace kestrova::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

}  // namespace

struct VersionService::Loop {
    asio::io_context context;
    tcp::acceptor acceptor{context};
    std::optional<ssl::context> tls;
    Answer answer;
    std::uint16_t port = 0;
    std::thread thread;

    // Touched only on the loop's thread: what the destructor must close to end the loop.
    std::set<beast::tcp_stream*> open_streams;
    std::set<asio::steady_timer*> pending_timers;

    mutable std::mutex names_mutex;
    std::vector<std::string> server_names;

    // Keeps an object in one of the sets above for the life of a scope.
    template <typename T>
    class Listed {
      public:
        Listed(std::set<T*>& set, T& item) : set_(set), item_(&item) { set_.insert(item_); }
        ~Listed() { set_.erase(item_); }
        Listed(const Listed&) = delete;
        Listed& operator=(const Listed&) = delete;

      private:
        std::set<T*>& set_;
        T* item_;
    };

    template <typename Stream>
    asio::awaitable<void> answer_one_request(Stream& stream) {
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        co_await http::async_read(stream, buffer, request, asio::use_awaitable);
        const CannedAnswer canned = answer(std::string(request.target()));

        http::response<http::string_body> response;
        response.version(11);
        response.result(canned.status);
        response.set(http::field::content_type, "application/json");
        if (!canned.location.empty()) response.set(http::field::location, canned.location);
        response.body() = canned.body;
        response.keep_alive(false);
        response.prepare_payload();
        if (canned.byte_interval.count() == 0) {
            co_await http::async_write(stream, response, asio::use_awaitable);
            co_return;
        }
        std::ostringstream serialized;
        serialized << response;
        asio::steady_timer pause(context);
        const Listed<asio::steady_timer> listed(pending_timers, pause);
        for (const char byte : serialized.str()) {
            co_await asio::async_write(stream, asio::buffer(&byte, 1), asio::use_awaitable);
            pause.expires_after(canned.byte_interval);
            co_await pause.async_wait(asio::use_awaitable);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        try {
            if (!tls) {
                beast::tcp_stream stream(std::move(socket));
                const Listed<beast::tcp_stream> listed(open_streams, stream);
                co_await answer_one_request(stream);
                co_return;
            }
            beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
            const Listed<beast::tcp_stream> listed(open_streams, beast::get_lowest_layer(stream));
            co_await stream.async_handshake(ssl::stream_base::server, asio::use_awaitable);
            const char* name =
                SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
            {
                std::lock_guard lock(names_mutex);
                server_names.emplace_back(name ? name : "");
            }
            co_await answer_one_request(stream);
        } catch (...) {
            // A client that went away, a refused handshake, or the service closing down.
        }
    }

    asio::awaitable<void> accept_connections() {
        try {
            for (;;) {
                tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
                asio::co_spawn(context, serve(std::move(socket)), asio::detached);
            }
        } catch (...) {
            // The acceptor was closed.
        }
    }
};

VersionService::VersionService(Answer answer, std::optional<TlsFiles> tls)
    : loop_(std::make_unique<Loop>()) {
    loop_->answer = std::move(answer);
    if (tls) {
        loop_->tls.emplace(ssl::context::tls_server);
        loop_->tls->use_certificate_chain_file(tls->certificate_pem.string());
        loop_->tls->use_private_key_file(tls->private_key_pem.string(), ssl::context::pem);
    }
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    loop_->acceptor.open(loopback.protocol());
    loop_->acceptor.bind(loopback);
    loop_->acceptor.listen();
    loop_->port = loop_->acceptor.local_endpoint().port();
    asio::co_spawn(loop_->context, loop_->accept_connections(), asio::detached);
    loop_->thread = std::thread([loop = loop_.get()] { loop->context.run(); });
}

VersionService::~VersionService() {
    asio::post(loop_->context, [loop = loop_.get()] {
        boost::system::error_code ignored;
        loop->acceptor.close(ignored);
        for (beast::tcp_stream* stream : loop->open_streams) stream->socket().close(ignored);
        for (asio::steady_timer* timer : loop->pending_timers) timer->cancel();
    });
    loop_->thread.join();
}

std::uint16_t VersionService::port() const {
    return loop_->port;
}

std::string VersionService::base_url() const {
    return std::string(loop_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

std::vector<std::string> VersionService::server_names() const {
    std::lock_guard lock(loop_->names_mutex);
    return loop_->server_names;
}

}  // namespace kestrova::testing
