#include "tmpfs_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kestrova::testing {
namespace {

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool write_text(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.flush();
    return static_cast<bool>(file);
}

// Root inside a new user namespace, mapped to the caller's own ids.
std::string become_root_in_user_namespace() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER) != 0) return errno_text("unshare(CLONE_NEWUSER)");
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "cannot map this user to root in the user namespace";
    return {};
}

}  // namespace

std::string enter_private_mount_namespace() {
    if (geteuid() != 0) {
        const std::string failure = become_root_in_user_namespace();
        if (!failure.empty()) return failure;
    }
    if (unshare(CLONE_NEWNS) != 0) return errno_text("unshare(CLONE_NEWNS)");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errno_text("making / private");
    return {};
}

TmpfsMount::TmpfsMount(const std::filesystem::path& folder, std::size_t size_bytes)
    : folder_(folder), options_("size=" + std::to_string(size_bytes) + ",mode=0755") {
    std::filesystem::create_directories(folder_);
    if (mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options_.c_str()) != 0)
        throw std::runtime_error(errno_text("mounting a tmpfs on " + folder_.string()));
}

TmpfsMount::~TmpfsMount() {
    // Lazily: a program still holding a file there must not keep the mount alive.
    umount2(folder_.c_str(), MNT_DETACH);
}

void TmpfsMount::remount_read_only() {
    if (mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              options_.c_str()) != 0)
        throw std::runtime_error(errno_text("remounting " + folder_.string() + " read-only"));
}

std::size_t TmpfsMount::free_bytes() const {
    struct statvfs info {};
    if (statvfs(folder_.c_str(), &info) != 0) throw std::runtime_error(errno_text("statvfs"));
    return static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
}

void TmpfsMount::fill_leaving(std::size_t free_bytes_wanted) {
    const std::filesystem::path filler = folder_ / ".filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(errno_text("creating " + filler.string()));
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const off_t kept = size - static_cast<off_t>(free_bytes_wanted);
    const bool shrunk = ::ftruncate(fd, kept > 0 ? kept : 0) == 0;
    ::close(fd);
    if (!shrunk) throw std::runtime_error(errno_text("shrinking " + filler.string()));
}

}  // namespace kestrova::testing
