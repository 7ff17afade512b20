/*
 * Serves canned HTTP answers on a loopback port the system picks. One thread accepts connections
 * and starts a thread for each; that thread reads the request head, records its target and writes
 * the answer the Answer callback picks. An answer goes out whole, one byte per interval, or never.
 * All threads share State under its mutex. The destructor sets stopping, wakes the blocked accept
 * and joins the accepting thread before the rest, since only that thread adds to the list.
 */
#include "plain_http_service.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <thread>

namespace kestrova::testing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

}  // namespace

// Content-Length counts only the body, so a body of "{}" gives 2; each header in extra_headers
// must end in "\r\n" itself, because the blank line follows at once.
RawAnswer http_answer(unsigned status, const std::string& body, const std::string& extra_headers) {
    RawAnswer answer;
    answer.bytes = "HTTP/1.1 " + std::to_string(status) +
                   " Canned\r\nContent-Type: application/json\r\n" +
                   "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                   extra_headers + "\r\n" + body;
    return answer;
}

struct PlainHttpService::State {
    asio::io_context context;
    // Port 0 lets the system choose a free port, which the constructor reads back.
    tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    Answer answer;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;
    std::vector<std::string> targets;
    std::vector<std::thread> threads;  // the accepting thread first

    void accept_connections();
    void serve(tcp::socket socket);
    // Waits up to `pause`; false once the service is stopping.
    bool pause_unless_stopping(std::chrono::milliseconds pause);
};

bool PlainHttpService::State::pause_unless_stopping(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex);
    // A zero pause only reads the flag; otherwise wait_for returns the predicate, so waking to
    // stopping yields false.
    if (pause.count() == 0) return !stopping;
    return !stopping_changed.wait_for(lock, pause, [&] { return stopping; });
}

void PlainHttpService::State::accept_connections() {
    for (;;) {
        boost::system::error_code error;
        tcp::socket socket(context);
        acceptor.accept(socket, error);
        // The lock is taken after accept returns, so the destructor's own connection meets
        // stopping already set and ends the loop without a new thread. It also keeps threads from
        // growing while the destructor reads the list.
        std::lock_guard lock(mutex);
        if (stopping) return;
        if (error) continue;
        threads.emplace_back(
            [this, connection = std::move(socket)]() mutable { serve(std::move(connection)); });
    }
}

void PlainHttpService::State::serve(tcp::socket socket) {
    // A client that connects and never sends must not keep the destructor waiting.
    const DWORD receive_limit_ms = 3000;
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO,
               reinterpret_cast<const char*>(&receive_limit_ms), sizeof receive_limit_ms);
    boost::system::error_code error;
    asio::streambuf head;
    asio::read_until(socket, head, "\r\n\r\n", error);
    if (error) return;
    std::istream lines(&head);
    std::string method;
    std::string target;
    // Only the method and target of the request line are read; headers and body are ignored.
    lines >> method >> target;
    {
        std::lock_guard lock(mutex);
        targets.push_back(target);
    }
    const RawAnswer reply = answer(target);
    // A never answer holds the connection open, unanswered, until the service stops.
    if (reply.never) {
        std::unique_lock lock(mutex);
        stopping_changed.wait(lock, [&] { return stopping; });
        return;
    }
    if (reply.byte_interval.count() == 0) {
        asio::write(socket, asio::buffer(reply.bytes), error);
    } else {
        for (const char byte : reply.bytes) {
            // Fewer than one byte written means the client is gone.
            if (asio::write(socket, asio::buffer(&byte, 1), error) != 1) return;
            if (!pause_unless_stopping(reply.byte_interval)) return;
        }
    }
    // Closing the sending side marks the answer's end for the client.
    socket.shutdown(tcp::socket::shutdown_send, error);
}

PlainHttpService::PlainHttpService(Answer answer) : state_(std::make_unique<State>()) {
    state_->answer = std::move(answer);
    state_->port = state_->acceptor.local_endpoint().port();
    // The raw pointer is enough: the destructor joins every thread before state_ is freed.
    state_->threads.emplace_back([state = state_.get()] { state->accept_connections(); });
}

PlainHttpService::~PlainHttpService() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->stopping_changed.notify_all();
    }
    // A connection of our own wakes the accepting thread, which then sees that it stops.
    boost::system::error_code ignored;
    tcp::socket waker(state_->context);
    waker.connect(tcp::endpoint(asio::ip::address_v4::loopback(), state_->port), ignored);
    state_->threads.front().join();
    // Only now is the list complete.
    for (std::size_t i = 1; i < state_->threads.size(); ++i) state_->threads[i].join();
}

std::uint16_t PlainHttpService::port() const {
    return state_->port;
}

std::string PlainHttpService::base_url() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

// A copy made under the lock, so callers can read while connections are still served.
std::vector<std::string> PlainHttpService::targets() const {
    std::lock_guard lock(state_->mutex);
    return state_->targets;
}

}  // namespace kestrova::testing
