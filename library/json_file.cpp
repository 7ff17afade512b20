#include "json_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestrova {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Unique per process and call, so concurrent writers never share a temporary file.
std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
    static std::atomic<unsigned long> counter{0};
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on "." + std::string.
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    return path.parent_path() / name;
}

}  // namespace

std::string to_file_layout(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', true);
}

nlohmann::ordered_json parse_json_text(std::string_view text) {
    using Json = nlohmann::ordered_json;
    // `depth` counts the arrays and objects already open around the one that starts.
    const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::array_start ||
             event == Json::parse_event_t::object_start) &&
            depth >= MAX_JSON_DEPTH)
            throw std::runtime_error("JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) +
                                     " levels");
        return true;
    };
    return Json::parse(text, limit_depth);
}

std::string read_whole_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file) throw_errno("cannot read " + path.string());
    std::string content;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        content.append(buffer, read);
    if (std::ferror(file.get())) throw_errno("cannot read " + path.string());
    return content;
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
}

}  // namespace kestrova
