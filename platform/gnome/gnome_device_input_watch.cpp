#include "gnome_device_input_watch.h"

#include "own_shell_input.h"
#include "shell_pointer_signals.h"

namespace kestrova::platform::gnome {

void GnomeDeviceInputWatch::run(const std::function<void()>& on_device_input) {
    loop_.run([](ShellBus& bus) { bus.call_void("StartWatching", nullptr); },
              [&on_device_input](ShellBus&, const std::string& member, GVariant* parameters) {
                  if (const auto move = pointer_moved(member, parameters)) {
                      if (!take_own_move(move->x, move->y)) on_device_input();
                  } else if (const auto change = button_changed(member, parameters)) {
                      if (!take_own_button(change->button, change->pressed)) on_device_input();
                  }
              });
}

}  // namespace kestrova::platform::gnome
