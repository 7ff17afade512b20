#pragma once

#include <filesystem>

#include "engine/preferences.h"

namespace kestrova {

// "preferences.json" in the data folder.
std::filesystem::path preferences_file_path();

// The preferences the file holds (see preferences_from_file_json); the defaults when it is
// missing, unreadable or damaged. Never throws; a damaged file is left as it is until the
// next change rewrites it.
Preferences load_preferences();

// Counts a change of the preferences in memory; the caller holds the state lock.
void note_preferences_change();

// Writes the preferences as they stand in memory now, atomically, unless the file already
// holds the newest change. Takes the state lock only to copy them, never across the write.
// Throws std::system_error when the file cannot be written; the next change tries again.
void write_newest_preferences();

}  // namespace kestrova
