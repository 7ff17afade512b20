#include "http_server.h"

#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>

#include "api_routes.h"
#include "engine/app_paths.h"
#include "engine/console.h"
#include "http_thread_pool.h"
#include "index_page.h"
#include "library/json_file.h"
#include "request_guards.h"
#include "static_files.h"

namespace kestrova {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// Each connection holds one pool thread for as long as it stays open, idle keep-alive
// time included. A browser keeps at most six connections per host, so 64 threads serve
// several browsers (and the 50-connection benchmark) without anyone queueing, and the
// short keep-alive timeout bounds how long an idle connection can hold its thread.
constexpr std::size_t HTTP_THREAD_COUNT = 64;
constexpr time_t KEEP_ALIVE_TIMEOUT_S = 5;
constexpr std::size_t KEEP_ALIVE_MAX_REQUESTS = 1000;

constexpr std::string_view STATIC_PREFIX = "/static/";

// The library's default also sets SO_REUSEPORT, which lets a second copy bind the same
// port and silently take half of the requests. Without it the second bind fails.
void reuse_address_only(socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

const char* reason_phrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 500:
            return "Internal Server Error";
        default:
            return "Error";
    }
}

std::string error_page(int status) {
    const std::string title = std::to_string(status) + " " + reason_phrase(status);
    return "<!doctype html>\n<html lang=\"en\">\n<title>" + title + "</title>\n<h1>" + title +
           "</h1>\n</html>\n";
}

void answer_json(Response& res, const ApiAnswer& answer) {
    res.status = answer.status;
    res.set_content(api_answer_text(answer), "application/json");
}

void refuse(Response& res, int status, const char* error) {
    answer_json(res, {status, {{"success", false}, {"error", error}}});
}

// A request line for the log, with control characters made visible.
std::string printable(std::string_view text) {
    std::string result;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result;
}

// A page polls its status several times a second; lines for that would bury the ones
// that matter. Requests that change something and every failure are logged.
bool worth_logging(std::string_view method, int status) {
    return status >= 400 || (method != "GET" && method != "HEAD");
}

void log_request(const Request& req, const Response& res) {
    if (!worth_logging(req.method, res.status)) return;
    console_line(req.remote_addr + " - \"" +
                 printable(req.method + " " + req.target + " " + req.version) + "\" " +
                 std::to_string(res.status));
}

// The methods each path accepts, as an Allow header lists them.
using AllowedMethods = std::map<std::string, std::string, std::less<>>;

AllowedMethods allowed_methods_by_path() {
    AllowedMethods allowed{{"/", "GET, HEAD"}};
    for (const ApiRoute& route : api_routes()) {
        std::string& methods = allowed[route.path];
        if (!methods.empty()) methods += ", ";
        methods += std::string_view(route.method) == "GET" ? "GET, HEAD" : route.method;
    }
    return allowed;
}

std::string_view allowed_methods_for(const AllowedMethods& allowed, std::string_view path) {
    if (path.starts_with(STATIC_PREFIX) && path.size() > STATIC_PREFIX.size()) return "GET, HEAD";
    auto it = allowed.find(path);
    return it == allowed.end() ? std::string_view() : std::string_view(it->second);
}

bool method_listed(std::string_view allow, std::string_view method) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = allow.find(", ", start);
        if (allow.substr(start, end - start) == method) return true;
        if (end == std::string_view::npos) return false;
        start = end + 2;
    }
}

void run_api_route(const ApiRoute& route, const Request& req, Response& res,
                   std::string_view body) {
    try {
        answer_json(res, answer_api_request(route, req.method, body));
    } catch (const std::exception& failure) {
        error_line("Error in " + std::string(route.path) + ": " + failure.what());
        res.status = 500;
        res.body.clear();
    }
}

// A POST that announces no body has none; the library would wait for the client to close
// the connection instead, so these are answered before it reads.
bool has_no_body(const Request& req) {
    return !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding");
}

const ApiRoute* post_route_for(std::string_view path) {
    for (const ApiRoute& route : api_routes())
        if (std::string_view(route.method) == "POST" && route.path == path) return &route;
    return nullptr;
}

// Runs before the body is read: refuses foreign hosts and origins, unknown paths and
// methods a path does not accept.
HandlerResponse guard_request(const AllowedMethods& allowed, const Request& req, Response& res) {
    if (!is_own_host(req.get_header_value("Host"), req.local_port)) {
        refuse(res, 403, "Unknown host");
        return HandlerResponse::Handled;
    }
    const std::string_view allow = allowed_methods_for(allowed, req.path);
    if (allow.empty()) {
        res.status = 404;
        return HandlerResponse::Handled;
    }
    if (!method_listed(allow, req.method)) {
        res.status = 405;
        res.set_header("Allow", std::string(allow));
        return HandlerResponse::Handled;
    }
    if (changes_state(req.method) && req.has_header("Origin") &&
        !is_own_origin(req.get_header_value("Origin"), req.local_port)) {
        refuse(res, 403, "Foreign origin");
        return HandlerResponse::Handled;
    }
    if (req.method == "POST" && has_no_body(req)) {
        if (const ApiRoute* route = post_route_for(req.path)) {
            run_api_route(*route, req, res, {});
            return HandlerResponse::Handled;
        }
    }
    return HandlerResponse::Unhandled;
}

// Reads the body through the library's receiver, so chunked and compressed bodies are
// capped after decoding, not only those announcing their length.
void run_api_route_reading_body(const ApiRoute& route, const Request& req, Response& res,
                                const httplib::ContentReader& reader) {
    std::string body;
    bool too_large = false;
    const bool complete = reader([&](const char* data, std::size_t length) {
        if (body.size() + length > MAX_REQUEST_BODY_BYTES) {
            too_large = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (!complete) {
        res.status = too_large || res.status == 413 ? 413 : 400;
        res.body.clear();
        return;
    }
    run_api_route(route, req, res, body);
}

void serve_index(const Request&, Response& res) {
    try {
        const std::string page =
            render_index_page(read_whole_file(app_paths().BASE_DIR / "templates" / "index.html"),
                              current_page_values());
        res.set_content(page, "text/html; charset=utf-8");
    } catch (const std::exception& failure) {
        error_line(std::string("Error in /: ") + failure.what());
        res.status = 500;
    }
}

void serve_static_file(const Request& req, Response& res) {
    const auto file = resolve_static_file(app_paths().BASE_DIR / "static", req.matches[1].str());
    if (!file) {
        res.status = 404;
        return;
    }
    try {
        res.set_content(read_whole_file(*file), content_type_for(*file).c_str());
    } catch (const std::exception& failure) {
        error_line("Error in " + req.path + ": " + failure.what());
        res.status = 500;
    }
}

}  // namespace

int HttpServer::bind_listening(const std::string& host, int port) {
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

std::unique_ptr<HttpServer> build_http_server(const HttpServerOptions& options) {
    auto server = std::make_unique<HttpServer>();
    server->new_task_queue = [] { return new HttpThreadPool(HTTP_THREAD_COUNT); };
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(KEEP_ALIVE_MAX_REQUESTS);
    server->set_keep_alive_timeout(KEEP_ALIVE_TIMEOUT_S);
    server->set_socket_options(reuse_address_only);
    server->set_payload_max_length(MAX_REQUEST_BODY_BYTES);

    server->set_pre_routing_handler(
        [allowed = allowed_methods_by_path()](const Request& req, Response& res) {
            return guard_request(allowed, req, res);
        });
    // The library's own answers (404, 405, 413, 500) get a small page; JSON answers with
    // a failure status keep their body.
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
            if (!res.body.empty()) return HandlerResponse::Unhandled;
            res.set_content(error_page(res.status), "text/html; charset=utf-8");
            return HandlerResponse::Handled;
        }));
    server->set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        res.status = 500;
        res.body.clear();
    });
    if (options.log_requests) server->set_logger(log_request);

    server->Get("/", serve_index);
    server->Get(std::string(STATIC_PREFIX) + "(.+)", serve_static_file);
    for (const ApiRoute& route : api_routes()) {
        if (std::string_view(route.method) == "GET") {
            server->Get(route.path, [&route](const Request& req, Response& res) {
                run_api_route(route, req, res, {});
            });
            continue;
        }
        server->Post(route.path, [&route](const Request& req, Response& res,
                                          const httplib::ContentReader& reader) {
            run_api_route_reading_body(route, req, res, reader);
        });
    }
    return server;
}

bool serve_http(HttpServer& server, const std::string& host, int port) {
    errno = 0;
    if (server.bind_listening(host, port) < 0) {
        const std::error_code error(errno, std::generic_category());
        error_line("HTTP server cannot listen on " + host + ":" + std::to_string(port) + ": " +
                   (error ? error.message() : std::string("bind failed")));
        return false;
    }
    return server.listen_after_bind();
}

void start_http_server_thread(int port) {
    try {
        std::thread([port] {
            try {
                const auto server = build_http_server({.log_requests = !app_paths().packaged_mode});
                serve_http(*server, HTTP_HOST, port);
            } catch (const std::exception& failure) {
                error_line(std::string("HTTP server stopped: ") + failure.what());
            } catch (...) {
            }
        }).detach();
    } catch (const std::exception& failure) {
        error_line(std::string("HTTP server thread could not start: ") + failure.what());
    }
}

}  // namespace kestrova
