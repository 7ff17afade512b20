#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::platform {

// What tells one content of a file from another without reading it. The modification time
// alone does not: a file can be replaced by one of the same size with its old time set
// again (a copy that keeps times, an editor's backup put back). A replacement is a new
// inode (on Windows a new file index), and any write or time change moves the
// status-change time, which nobody can set.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size_bytes = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileVersion&) const = default;
};

// One file open for reading, its version taken from the open file itself, so the version
// and the bytes read belong to the same file even when it is replaced meanwhile.
class FileReader {
  public:
    // Nothing when no regular file is there: none at all, or a folder, FIFO, device or
    // socket. Those are never read (a FIFO without a writer would block the read for ever,
    // a device may never end), and the open itself cannot block. Any other failure throws
    // std::system_error ("cannot read <path>").
    static std::optional<FileReader> open_if_present(const std::filesystem::path& path);

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    const FileVersion& version() const { return version_; }
    // The whole content; throws std::system_error ("cannot read <path>").
    std::string read_all() const;

  private:
    FileReader(std::intptr_t handle, std::filesystem::path path, FileVersion version)
        : handle_(handle), path_(std::move(path)), version_(version) {}

    std::intptr_t handle_;  // the system's handle of the open file; -1 once moved from
    std::filesystem::path path_;
    FileVersion version_;
};

}  // namespace kestrova::platform
