#include "index_page.h"

#include <mstch/mstch.hpp>

#include "engine/app_state.h"
#include "platform/display.h"

namespace kestrova {
namespace {

bool is_web_address(const std::string& address) {
    return address.starts_with("https://") || address.starts_with("http://");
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
    values.wayland_session = platform::wayland_session();
    return values;
}

std::string render_index_page(const std::string& template_text, const PageValues& values) {
    const mstch::map context{
        {"app_version", values.app_version},
        {"update_available", values.update_available},
        {"latest_version", values.latest_version},
        {"download_url", values.download_url},
        {"wayland_session", values.wayland_session},
    };
    return mstch::render(template_text, context);
}

}  // namespace kestrova
