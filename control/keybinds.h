#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrova {

// The bindings file's map when it holds a JSON object whose bindings (where present) are
// texts, else the defaults (F2, F3, F4); a map without the mark key gets its default. Never
// throws; a damaged file is left as it is.
nlohmann::ordered_json load_keybinds();

// Writes the whole map to the bindings file, atomically. Throws on failure.
void save_keybinds(const nlohmann::ordered_json& keybinds);

// Sets one binding ("record", "playback" or "mark") to the upper-cased key text, saves the whole
// map and returns it as this change left it; any other type changes nothing and returns
// nullopt. Throws when the file cannot be written (the map in memory keeps the change).
// Concurrent changes leave the file holding the map as it stands after the last of them.
std::optional<nlohmann::ordered_json> change_binding(const std::string& type,
                                                     const std::string& key);

// Runs inside change_binding after the map has changed and before the file is written (tests
// widen that window with it); an empty function, the default, runs nothing.
void set_binding_write_hook(std::function<void()> hook);

}  // namespace kestrova
