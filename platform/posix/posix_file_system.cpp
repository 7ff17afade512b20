#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/file_system.h"
#include "platform/utf8_path.h"

namespace kestrova::platform {
namespace {

[[noreturn]] void throw_error(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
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

void write_new_file_to_disk(const std::filesystem::path& file, std::string_view content,
                            const std::filesystem::path& reported_as, FileReaders readers) {
    const mode_t mode = readers == FileReaders::owner_only ? 0600 : 0644;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw_error(errno, "cannot create " + utf8_from_path(file));
    std::string_view left = content;
    while (!left.empty()) {
        const ssize_t written = ::write(fd, left.data(), left.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(file.c_str());
            throw_error(error, "cannot write " + utf8_from_path(reported_as));
        }
        left.remove_prefix(static_cast<size_t>(written));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(file.c_str());
        throw_error(error, "cannot write " + utf8_from_path(reported_as));
    }
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(from.c_str());
        throw_error(error, "cannot replace " + utf8_from_path(to));
    }
    sync_folder(to.parent_path());
}

bool remove_file(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) == 0) return true;
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return false;
    // A read-only folder refuses the removal before it looks for the file.
    std::error_code ignored;
    if (error == EROFS && std::filesystem::symlink_status(file, ignored).type() ==
                              std::filesystem::file_type::not_found)
        return false;
    throw_error(error, "cannot delete " + utf8_from_path(file));
}

bool windows_file_name_rules() {
    return false;
}

FileNameLimits file_name_limits() {
    // PATH_MAX counts the terminating NUL, NAME_MAX does not.
    return {NAME_MAX, PATH_MAX - 1};
}

long current_process_id() {
    return static_cast<long>(::getpid());
}

bool process_has_ended(long process_id) {
    if (process_id <= 0) return false;
    return ::kill(static_cast<pid_t>(process_id), 0) != 0 && errno == ESRCH;
}

}  // namespace kestrova::platform
