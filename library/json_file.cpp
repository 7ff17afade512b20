#include "json_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "file_reader.h"
#include "json_value_builder.h"

namespace kestrova {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

constexpr std::string_view TEMPORARY_MARK = ".tmp-";

// Unique per process and call, so concurrent writers never share a temporary file:
// ".<file name>.tmp-<process id>-<count>".
std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
    static std::atomic<unsigned long> counter{0};
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on "." + std::string.
    std::string name = ".";
    name += path.filename().string();
    name += TEMPORARY_MARK;
    name += std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    return path.parent_path() / name;
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's process id when `name` is one of the temporary files above.
std::optional<pid_t> temporary_file_writer(std::string_view name) {
    if (!name.starts_with('.')) return std::nullopt;
    const std::size_t mark = name.rfind(TEMPORARY_MARK);
    if (mark == std::string_view::npos || mark < 2) return std::nullopt;
    const std::string_view numbers = name.substr(mark + TEMPORARY_MARK.size());
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos || dash > 9) return std::nullopt;
    if (!all_digits(numbers.substr(0, dash)) || !all_digits(numbers.substr(dash + 1)))
        return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(numbers.substr(0, dash))));
}

// Makes a rename inside `folder` survive a power loss. File systems that cannot sync a
// folder refuse with EINVAL; the new file is in place all the same, so this never fails.
void sync_folder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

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
    const std::optional<FileReader> file = FileReader::open_if_present(path);
    if (!file)
        throw std::system_error(ENOENT, std::generic_category(), "cannot read " + path.string());
    return file->read_all();
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content) {
    const std::filesystem::path temporary = temporary_path_for(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw_errno("cannot create " + temporary.string());
    std::string_view left = content;
    while (!left.empty()) {
        const ssize_t written = ::write(fd, left.data(), left.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            errno = error;
            throw_errno("cannot write " + path.string());
        }
        left.remove_prefix(static_cast<size_t>(written));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        throw_errno("cannot write " + path.string());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        throw_errno("cannot replace " + path.string());
    }
    sync_folder(path.parent_path());
}

void remove_abandoned_temporaries(const std::filesystem::path& folder) {
    try {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::optional<pid_t> writer =
                temporary_file_writer(entry.path().filename().native());
            if (!writer || *writer == getpid()) continue;
            // A writer that still runs (another copy of the program) is left alone.
            if (*writer <= 0 || ::kill(*writer, 0) == 0 || errno != ESRCH) continue;
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    } catch (...) {
        // A folder that cannot be listed keeps what it holds.
    }
}

}  // namespace kestrova
