#pragma once

#include <string>

// The keys a playback sends reach the keyboard hook like a person's. A playback notes each
// key it presses and releases; the hook's handlers ask whether a key they see is one of
// those, so that a macro holding the playback key (after a rebind, or a file from another
// machine) never stops or restarts itself. Keys are named as recordings name them.
// Process-wide and thread-safe; nothing here throws.
namespace kestrova {

void note_own_key_press(const std::string& key);
void note_own_key_release(const std::string& key);

// A press the hook saw: the playback's own while the playback holds the key, or when it
// pressed the key a short while ago (the hook runs behind: a tap may be over before the
// hook sees its press).
bool is_own_key_press(const std::string& key);
// A release the hook saw: the playback's own when its press was; the key is then forgotten.
bool is_own_key_release(const std::string& key);

}  // namespace kestrova
