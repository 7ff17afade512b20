#pragma once

#include "platform/input_types.h"
#include "platform/keyboard_hook.h"

namespace kestrova {

// The keyboard hook's press handler: the record key toggles recording, the playback key
// starts or stops playback, the mark key adds a colour wait at the pointer while a recording
// runs (and is never recorded); every other key, and a key the playback itself sent, goes to
// the recorder. Never throws.
void on_key_press(const platform::KeyStroke& key);

// The release handler: the release of a hotkey's press is dropped, every other one goes to
// the recorder. Never throws.
void on_key_release(const platform::KeyStroke& key);

// Runs the hook with the two handlers until the process ends. A hook that cannot start or
// breaks down ends this call silently (the hotkeys stay dead; the page still works). The
// hook is given the bindings' keys to grab at the start and after every change.
void start_keyboard_listener(platform::KeyboardHook& hook);

// Tells the running hook, if any, of the bindings as they stand now. Never throws.
void hotkeys_rebound();

}  // namespace kestrova
