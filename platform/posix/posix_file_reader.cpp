#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrova::platform {
namespace {

[[noreturn]] void throw_cannot_read(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), "cannot read " + path.string());
}

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// True when something other than a regular file is at `path` (the open of a socket fails,
// and so may that of a FIFO or device the process may not read).
bool holds_other_than_a_regular_file(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace

std::optional<FileReader> FileReader::open_if_present(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO with no writer (or a device) cannot hold the open; the
    // descriptor's own type then decides, so nothing swapped in meanwhile is read either.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || holds_other_than_a_regular_file(path)) return std::nullopt;
        throw_cannot_read(error, path);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        throw_cannot_read(error, path);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const FileVersion version{static_cast<std::uint64_t>(status.st_dev),
                              static_cast<std::uint64_t>(status.st_ino),
                              static_cast<std::int64_t>(status.st_size),
                              nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
    return FileReader(fd, path, version);
}

FileReader::FileReader(FileReader&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), version_(other.version_) {
    other.handle_ = -1;
}

FileReader::~FileReader() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::string FileReader::read_all() const {
    std::string content;
    // The size is a hint: the file may grow or shrink while it is read.
    std::size_t filled = 0;
    content.resize(static_cast<std::size_t>(version_.size_bytes) + 1);
    while (true) {
        if (filled == content.size()) content.resize(content.size() * 2 + 4096);
        const ssize_t got =
            ::read(static_cast<int>(handle_), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_cannot_read(errno, path_);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

}  // namespace kestrova::platform
