#include "gnome_helper_route.h"

#include "engine/app_paths.h"
#include "platform/gnome_helper.h"

namespace kestrova {

ApiAnswer gnome_helper_route(std::string_view, const nlohmann::ordered_json& body) {
    const auto action = body.find("action");
    if (action == body.end() || !action->is_string() || *action != "install")
        return {400, {{"success", false}, {"error", R"(The action must be "install")"}}};
    const platform::GnomeHelperInstall installed =
        platform::install_gnome_helper(app_paths().BASE_DIR / "gnome-extension");
    if (!installed.success) return {200, {{"success", false}, {"error", installed.error}}};
    return {200,
            {{"success", true},
             {"folder", installed.folder.string()},
             {"message", "The GNOME Shell helper is installed: log out and back in once"}}};
}

}  // namespace kestrova
