#include "gnome_keyboard_hook.h"

#include <exception>
#include <optional>

#include "shell_keys.h"

namespace kestrova::platform::gnome {
namespace {

GVariant* bindings_variant(const HotkeyKeys& keys) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, key_text] : keys) {
        if (const std::optional<std::string> accelerator = accelerator_for_key_text(key_text))
            g_variant_builder_add(&builder, "{ss}", name.c_str(), accelerator->c_str());
    }
    return g_variant_new("(a{ss})", &builder);
}

}  // namespace

void GnomeKeyboardHook::grab_hotkeys(const HotkeyKeys& keys) {
    {
        std::lock_guard lock(mutex_);
        wanted_ = keys;
    }
    loop_.wake();
}

HotkeyKeys GnomeKeyboardHook::grab(ShellBus& bus) {
    HotkeyKeys wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = wanted_;
    }
    try {
        bus.call_void("GrabHotkeys", bindings_variant(wanted));
        return wanted;
    } catch (const std::exception&) {
    }
    // One at a time, keeping each the extension takes beside those before it.
    HotkeyKeys taken;
    for (const auto& binding : wanted) {
        HotkeyKeys trial = taken;
        trial.insert(binding);
        try {
            bus.call_void("GrabHotkeys", bindings_variant(trial));
            taken = trial;
        } catch (const std::exception&) {
        }
    }
    bus.call_void("GrabHotkeys", bindings_variant(taken));
    return taken;
}

void GnomeKeyboardHook::run(const KeyboardHookCallbacks& callbacks) {
    loop_.run([this](ShellBus& bus) { grabbed_ = grab(bus); },
              [this, &callbacks](ShellBus& bus, const std::string& member, GVariant* parameters) {
                  if (member != "HotkeyPressed" ||
                      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")))
                      return;
                  const gchar* name = nullptr;
                  g_variant_get(parameters, "(&s)", &name);
                  const auto bound = grabbed_.find(name);
                  if (bound == grabbed_.end()) return;
                  const KeyStroke stroke =
                      stroke_for_key_text(bound->second, bus.pointer_position());
                  if (callbacks.on_press) callbacks.on_press(stroke);
                  if (callbacks.on_release) callbacks.on_release(stroke);
              },
              [this](ShellBus& bus) { grabbed_ = grab(bus); });
}

}  // namespace kestrova::platform::gnome
