#include "gnome_device_input_watch.h"

#include "own_shell_input.h"

namespace kestrova::platform::gnome {

void GnomeDeviceInputWatch::run(const std::function<void()>& on_device_input) {
    loop_.run([](ShellBus& bus) { bus.call_void("StartWatching", nullptr); },
              [&on_device_input](ShellBus&, const std::string& member, GVariant* parameters) {
                  if (member == "PointerMoved" &&
                      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)"))) {
                      gint32 x = 0;
                      gint32 y = 0;
                      g_variant_get(parameters, "(ii)", &x, &y);
                      if (!take_own_move(x, y)) on_device_input();
                  } else if (member == "ButtonChanged" &&
                             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ubii)"))) {
                      guint32 button = 0;
                      gboolean pressed = FALSE;
                      gint32 x = 0;
                      gint32 y = 0;
                      g_variant_get(parameters, "(ubii)", &button, &pressed, &x, &y);
                      if (!take_own_button(button, pressed != FALSE)) on_device_input();
                  }
              });
}

}  // namespace kestrova::platform::gnome
