#include "http_routes.h"

#include <exception>

#include "api_routes.h"
#include "engine/app_paths.h"
#include "engine/console.h"
#include "http_server.h"
#include "index_page.h"
#include "library/json_file.h"
#include "request_guards.h"
#include "static_files.h"

namespace kestrova {
namespace {

constexpr std::string_view STATIC_PREFIX = "/static/";
constexpr const char* JSON_TYPE = "application/json";
constexpr const char* HTML_TYPE = "text/html; charset=utf-8";

// Routes that only read or flip app state; everything else may touch files or compute a
// long preview.
constexpr std::string_view QUICK_PATHS[] = {
    "/api/status", "/api/progress", "/api/record", "/api/play",     "/api/stop",
    "/api/clear",  "/api/loop",     "/api/settings", "/api/offset", "/api/keytexts",
};

HttpAnswer json_answer(ApiAnswer answer) {
    // A long answer written as text is moved, not copied.
    std::string body = answer.text.empty() ? api_answer_text(answer) : std::move(answer.text);
    return {.status = answer.status,
            .content_type = JSON_TYPE,
            .body = std::move(body),
            .free_after_answer = std::move(answer.free_after_answer)};
}

HttpAnswer refuse(int status, const char* error) {
    return json_answer({status, {{"success", false}, {"error", error}}});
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

bool is_static_path(std::string_view path) {
    return path.starts_with(STATIC_PREFIX) && path.size() > STATIC_PREFIX.size();
}

const ApiRoute* route_for(std::string_view method, std::string_view path) {
    const std::string_view wanted = method == "HEAD" ? "GET" : method;
    for (const ApiRoute& route : api_routes())
        if (route.method == wanted && route.path == path) return &route;
    return nullptr;
}

HttpAnswer server_error() {
    return {.status = 500};
}

HttpAnswer run_api_route(const ApiRoute& route, const HttpRequest& request) {
    // A HEAD request is answered as its GET, without the body.
    const std::string_view method =
        request.method == "HEAD" ? std::string_view("GET") : std::string_view(request.method);
    try {
        const std::size_t query_start = request.target.find('?');
        const std::string_view query = query_start == std::string::npos
                                           ? std::string_view()
                                           : std::string_view(request.target).substr(query_start + 1);
        return json_answer(answer_api_request(route, method, request.body, query));
    } catch (const std::exception& failure) {
        error_line("Error in " + std::string(route.path) + ": " + failure.what());
    } catch (...) {
        error_line("Error in " + std::string(route.path));
    }
    return server_error();
}

HttpAnswer serve_index() {
    try {
        return {.content_type = HTML_TYPE,
                .body = render_index_page(
                    read_whole_file(app_paths().BASE_DIR / "templates" / "index.html"),
                    current_page_values()),
                .never_framed = true};
    } catch (const std::exception& failure) {
        error_line(std::string("Error in /: ") + failure.what());
    }
    return server_error();
}

HttpAnswer serve_static_file(const std::string& path) {
    try {
        const auto file = resolve_static_file(app_paths().BASE_DIR / "static",
                                              std::string_view(path).substr(STATIC_PREFIX.size()));
        if (!file) return {.status = 404};
        return {.content_type = content_type_for(*file),
                .body = read_whole_file(*file),
                .never_framed = true};
    } catch (const std::exception& failure) {
        error_line("Error in " + path + ": " + failure.what());
    }
    return server_error();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string request_path(std::string_view target) {
    const std::string_view raw = target.substr(0, target.find('?'));
    std::string path;
    path.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
            const int high = hex_value(raw[i + 1]);
            const int low = hex_value(raw[i + 2]);
            if (high >= 0 && low >= 0) {
                path += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        path += raw[i];
    }
    return path;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 500:
            return "Internal Server Error";
        default:
            return "Error";
    }
}

void add_error_page(HttpAnswer& answer) {
    if (answer.status < 400 || !answer.body.empty()) return;
    const std::string title = std::to_string(answer.status) + " " + reason_phrase(answer.status);
    answer.content_type = HTML_TYPE;
    answer.body = "<!doctype html>\n<html lang=\"en\">\n<title>" + title + "</title>\n<h1>" +
                  title + "</h1>\n</html>\n";
}

HttpRoutes::HttpRoutes() {
    allowed_methods_["/"] = "GET, HEAD";
    for (const ApiRoute& route : api_routes()) {
        std::string& methods = allowed_methods_[route.path];
        if (!methods.empty()) methods += ", ";
        methods += std::string_view(route.method) == "GET" ? "GET, HEAD" : route.method;
    }
}

std::optional<HttpAnswer> HttpRoutes::refusal(const HttpRequest& head) const {
    if (!is_own_host(head.host, head.local_port)) return refuse(403, "Unknown host");
    const std::string path = request_path(head.target);
    std::string_view allow;
    if (is_static_path(path)) {
        allow = "GET, HEAD";
    } else if (auto it = allowed_methods_.find(path); it != allowed_methods_.end()) {
        allow = it->second;
    } else {
        return HttpAnswer{.status = 404};
    }
    if (!method_listed(allow, head.method))
        return HttpAnswer{.status = 405, .allow = std::string(allow)};
    if (changes_state(head.method) && head.has_origin &&
        !is_own_origin(head.origin, head.local_port))
        return refuse(403, "Foreign origin");
    return std::nullopt;
}

bool HttpRoutes::answers_slowly(const HttpRequest& head) const {
    const std::string path = request_path(head.target);
    for (std::string_view quick : QUICK_PATHS)
        if (path == quick) return false;
    return true;
}

std::size_t HttpRoutes::body_limit(const HttpRequest& head) const {
    if (head.method == "POST" && request_path(head.target) == "/api/events")
        return MAX_EVENTS_BODY_BYTES;
    return MAX_REQUEST_BODY_BYTES;
}

HttpAnswer HttpRoutes::answer(const HttpRequest& request) const {
    const std::string path = request_path(request.target);
    if (path == "/") return serve_index();
    if (is_static_path(path)) return serve_static_file(path);
    if (const ApiRoute* route = route_for(request.method, path))
        return run_api_route(*route, request);
    return {.status = 404};
}

}  // namespace kestrova
