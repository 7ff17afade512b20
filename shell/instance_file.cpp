#include "instance_file.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/console.h"
#include "library/json_file.h"
#include "library/whole_number.h"
#include "platform/file_system.h"

namespace kestrova {
namespace {

struct Written {
    std::mutex mutex;
    std::filesystem::path path;  // empty until written
};

Written& written() {
    static Written* const instance = new Written;  // read by the exit path, never destroyed
    return *instance;
}

}  // namespace

std::filesystem::path instance_file_path(const std::filesystem::path& data_folder) {
    return data_folder / "instance.json";
}

void write_instance_file(const std::filesystem::path& data_folder, int port) {
    const std::filesystem::path path = instance_file_path(data_folder);
    try {
        nlohmann::ordered_json content = {{"port", port},
                                          {"pid", platform::current_process_id()}};
        write_file_atomically(path, to_file_layout(content), platform::FileReaders::owner_only);
        std::lock_guard lock(written().mutex);
        written().path = path;
    } catch (const std::exception& failure) {
        error_line(std::string("The command line cannot find this program: ") + failure.what());
    }
}

void remove_instance_file() {
    try {
        std::filesystem::path path;
        {
            std::lock_guard lock(written().mutex);
            path = written().path;
        }
        if (path.empty()) return;
        // A copy started later may have taken the file over.
        const std::optional<RunningInstance> named = read_instance_file(path.parent_path());
        if (named && named->process_id != platform::current_process_id()) return;
        platform::remove_file(path);
    } catch (...) {
    }
}

std::optional<RunningInstance> read_instance_file(const std::filesystem::path& data_folder) {
    try {
        const nlohmann::ordered_json content =
            parse_json_text(read_whole_file(instance_file_path(data_folder)));
        if (!content.is_object() || !content.contains("port") || !content.contains("pid"))
            return std::nullopt;
        const auto port = whole_number_in(content["port"], 1, 65535);
        const auto pid = whole_number_in(content["pid"], 1, INT64_MAX);
        if (!port || !pid) return std::nullopt;
        if (platform::process_has_ended(static_cast<long>(*pid))) return std::nullopt;
        return RunningInstance{static_cast<int>(*port), static_cast<long>(*pid)};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kestrova
