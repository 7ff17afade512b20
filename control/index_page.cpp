#include "index_page.h"

#include <kainjow/mustache.hpp>

#include <stdexcept>

#include "engine/app_state.h"
#include "platform/display.h"
#include "platform/input_backend.h"

namespace kestrova {
namespace {

bool is_web_address(const std::string& address) {
    return address.starts_with("https://") || address.starts_with("http://");
}

// The page has always escaped these six characters, "/" and "'" included, in exactly
// these forms; the engine's own escaping differs in "'" and leaves "/" alone.
std::string escape_html(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            case '/':
                escaped += "&#x2F;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// A text that is false in a section when empty, as the template expects of
// {{#download_url}}; the engine counts every text as true there. As a variable an empty
// text and false both render nothing.
kainjow::mustache::data text_value(const std::string& text) {
    if (text.empty()) return kainjow::mustache::data(false);
    return kainjow::mustache::data(text);
}

}  // namespace

PageValues current_page_values() {
    PageValues values;
    values.app_version = APP_VERSION;
    {
        AppState& state = app_state();
        std::lock_guard lock(state.mutex);
        values.update_available = state.update_available;
        values.latest_version = state.latest_version;
        values.download_url = state.download_url;
    }
    if (!is_web_address(values.download_url)) values.download_url.clear();
    // Outside the lock: in the first seconds of a GNOME Wayland session this waits for the
    // start-up's pick of the backend, so that the page never offers a helper that answers.
    values.keys_unrecordable = platform::input_backend() == platform::InputBackend::gnome;
    values.wayland_session = platform::wayland_session() && !values.keys_unrecordable;
    values.gnome_helper_missing = values.wayland_session && platform::gnome_desktop();
    return values;
}

std::string render_index_page(const std::string& template_text, const PageValues& values) {
    kainjow::mustache::mustache page(template_text);
    if (!page.is_valid()) throw std::runtime_error("page template: " + page.error_message());
    page.set_custom_escape(escape_html);
    kainjow::mustache::data context;
    context.set("app_version", text_value(values.app_version));
    context.set("update_available", kainjow::mustache::data(values.update_available));
    context.set("latest_version", text_value(values.latest_version));
    context.set("download_url", text_value(values.download_url));
    context.set("wayland_session", kainjow::mustache::data(values.wayland_session));
    context.set("gnome_helper_missing", kainjow::mustache::data(values.gnome_helper_missing));
    context.set("keys_unrecordable", kainjow::mustache::data(values.keys_unrecordable));
    std::string rendered = page.render(context);
    if (!page.is_valid()) throw std::runtime_error("page template: " + page.error_message());
    return rendered;
}

}  // namespace kestrova
