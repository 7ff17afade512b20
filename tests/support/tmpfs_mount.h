#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kestrova::testing {

// Moves this process into a mount namespace of its own, so that the mounts its tests make
// are seen only by it and the programs it starts, and vanish with it even when a test
// dies. Without root, a user namespace maps this user to root first. Call it while the
// process has one thread. Returns an empty text on success, else what failed.
std::string enter_private_mount_namespace();

// A small tmpfs mounted on a folder for one test, unmounted when the object goes.
class TmpfsMount {
  public:
    // Creates `folder` when missing; throws std::runtime_error when mounting fails.
    TmpfsMount(const std::filesystem::path& folder, std::size_t size_bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    void remount_read_only();
    // Fills the file system with a file of its own until `free_bytes` (rounded to whole
    // pages) are left.
    void fill_leaving(std::size_t free_bytes);
    std::size_t free_bytes() const;

  private:
    std::filesystem::path folder_;
    std::string options_;
};

}  // namespace kestrova::testing
