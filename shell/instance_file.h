#pragma once

#include <filesystem>
#include <optional>

namespace kestrova {

// "instance.json" in the data folder: where the running program serves its page, for the
// command line to find it.
struct RunningInstance {
    int port = 0;
    long process_id = 0;
};

std::filesystem::path instance_file_path(const std::filesystem::path& data_folder);

// Written once the server listens: readable by this user only, replaced in one step.
// Never throws; a failure is one line on the error console.
void write_instance_file(const std::filesystem::path& data_folder, int port);

// Removed at exit, when it still names this process. Never throws.
void remove_instance_file();

// What the file says, when it holds a port and the process it names has not ended.
std::optional<RunningInstance> read_instance_file(const std::filesystem::path& data_folder);

}  // namespace kestrova
