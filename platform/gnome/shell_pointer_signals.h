#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace kestrova::platform::gnome {

// The extension's pointer signals, read from what the bus delivered: nullopt for another
// signal or for arguments of another type.
struct ShellPointerMove {
    int x = 0;
    int y = 0;
};
struct ShellButtonChange {
    unsigned button = 0;  // 1 left, 2 middle, 3 right
    bool pressed = false;
    int x = 0;
    int y = 0;
};

std::optional<ShellPointerMove> pointer_moved(const std::string& member, GVariant* parameters);
std::optional<ShellButtonChange> button_changed(const std::string& member, GVariant* parameters);

}  // namespace kestrova::platform::gnome
