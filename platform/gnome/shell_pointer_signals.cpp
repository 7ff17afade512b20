#include "shell_pointer_signals.h"

namespace kestrova::platform::gnome {

std::optional<ShellPointerMove> pointer_moved(const std::string& member, GVariant* parameters) {
    if (member != "PointerMoved" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)")))
        return std::nullopt;
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    return ShellPointerMove{x, y};
}

std::optional<ShellButtonChange> button_changed(const std::string& member, GVariant* parameters) {
    if (member != "ButtonChanged" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ubii)")))
        return std::nullopt;
    guint32 button = 0;
    gboolean pressed = FALSE;
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ubii)", &button, &pressed, &x, &y);
    return ShellButtonChange{button, pressed != FALSE, x, y};
}

}  // namespace kestrova::platform::gnome
