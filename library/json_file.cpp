#include "json_file.h"

#include <atomic>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "json_value_builder.h"
#include "platform/file_reader.h"
#include "platform/file_system.h"
#include "platform/utf8_path.h"

namespace kestrova {
namespace {

constexpr std::string_view TEMPORARY_MARK = ".tmp-";
// The count starts again after this many writes, so that it never takes more than nine
// digits and the longest temporary name is known (macro names are checked against it).
constexpr unsigned long COUNTS_BEFORE_WRAP = 1'000'000'000;
constexpr std::size_t COUNT_DIGITS = 9;

// Unique per process and call, so concurrent writers never share a temporary file:
// ".<file name>.tmp-<process id>-<count>".
std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
    static std::atomic<unsigned long> counter{0};
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on "." + std::string.
    std::string name = ".";
    name += utf8_from_path(path.filename());
    name += TEMPORARY_MARK;
    name += std::to_string(platform::current_process_id()) + "-" +
            std::to_string(counter.fetch_add(1) % COUNTS_BEFORE_WRAP);
    return path.parent_path() / path_from_utf8(name);
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's process id when `name` is one of the temporary files above.
std::optional<long> temporary_file_writer(std::string_view name) {
    if (!name.starts_with('.')) return std::nullopt;
    const std::size_t mark = name.rfind(TEMPORARY_MARK);
    if (mark == std::string_view::npos || mark < 2) return std::nullopt;
    const std::string_view numbers = name.substr(mark + TEMPORARY_MARK.size());
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos || dash > 9) return std::nullopt;
    if (!all_digits(numbers.substr(0, dash)) || !all_digits(numbers.substr(dash + 1)))
        return std::nullopt;
    return std::stol(std::string(numbers.substr(0, dash)));
}

}  // namespace

std::size_t temporary_name_growth() {
    const std::string process = std::to_string(platform::current_process_id());
    return 1 + TEMPORARY_MARK.size() + process.size() + 1 + COUNT_DIGITS;
}

std::string to_file_layout(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', true);
}

nlohmann::ordered_json parse_json_text(std::string_view text) {
    return parse_json_members(text, {});
}

nlohmann::ordered_json parse_json_members(std::string_view text,
                                          std::span<const std::string_view> kept_members) {
    nlohmann::ordered_json value;
    JsonValueBuilder builder(value, kept_members);
    nlohmann::ordered_json::sax_parse(text, &builder);
    return value;
}

std::string read_whole_file(const std::filesystem::path& path) {
    const std::optional<platform::FileReader> file = platform::FileReader::open_if_present(path);
    if (!file)
        throw std::system_error(ENOENT, std::generic_category(),
                                "cannot read " + utf8_from_path(path) + " (no regular file there)");
    return file->read_all();
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           platform::FileReaders readers) {
    const std::filesystem::path temporary = temporary_path_for(path);
    platform::write_new_file_to_disk(temporary, content, path, readers);
    platform::replace_file(temporary, path);
}

void remove_abandoned_temporaries(const std::filesystem::path& folder) {
    try {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::optional<long> writer =
                temporary_file_writer(utf8_from_path(entry.path().filename()));
            if (!writer || *writer == platform::current_process_id()) continue;
            // A writer that still runs (another copy of the program) is left alone.
            if (!platform::process_has_ended(*writer)) continue;
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    } catch (...) {
        // A folder that cannot be listed keeps what it holds.
    }
}

}  // namespace kestrova
