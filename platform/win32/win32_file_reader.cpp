#include <windows.h>

#include <system_error>

#include "platform/file_reader.h"
#include "platform/utf8_path.h"

namespace kestrova::platform {
namespace {

[[noreturn]] void throw_cannot_read(DWORD error, const std::filesystem::path& path) {
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            "cannot read " + utf8_from_path(path));
}

std::int64_t as_int64(LARGE_INTEGER value) {
    return static_cast<std::int64_t>(value.QuadPart);
}

std::int64_t as_int64(FILETIME time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

// FILETIME counts 100 ns steps.
constexpr std::int64_t NS_PER_FILETIME_TICK = 100;
// From 1601-01-01 (FILETIME's start) to 1970-01-01, in 100 ns steps.
constexpr std::int64_t FILETIME_TICKS_BEFORE_1970 = 116444736000000000LL;

std::int64_t unix_ns(std::int64_t filetime_ticks) {
    return (filetime_ticks - FILETIME_TICKS_BEFORE_1970) * NS_PER_FILETIME_TICK;
}

// True when a folder is at `path`: opened without backup semantics, as here, a folder
// refuses with ERROR_ACCESS_DENIED.
bool holds_a_folder(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::optional<FileReader> FileReader::open_if_present(const std::filesystem::path& path) {
    // Others may rename, replace or delete the file while it is read, as on POSIX systems.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        if (error == ERROR_ACCESS_DENIED && holds_a_folder(path)) return std::nullopt;
        throw_cannot_read(error, path);
    }
    // A device name ("nul.json", "COM1.json") opens the device, not a file in the folder.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION identity{};
    FILE_BASIC_INFO times{};
    if (!GetFileInformationByHandle(file, &identity) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        throw_cannot_read(error, path);
    }
    if (identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(file);
        return std::nullopt;
    }
    const FileVersion version{
        identity.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow,
        static_cast<std::int64_t>((static_cast<std::uint64_t>(identity.nFileSizeHigh) << 32) |
                                  identity.nFileSizeLow),
        unix_ns(as_int64(identity.ftLastWriteTime)), unix_ns(as_int64(times.ChangeTime))};
    return FileReader(reinterpret_cast<std::intptr_t>(file), path, version);
}

FileReader::FileReader(FileReader&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), version_(other.version_) {
    other.handle_ = -1;
}

FileReader::~FileReader() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string FileReader::read_all() const {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    std::string content;
    // The size is a hint: the file may grow or shrink while it is read.
    std::size_t filled = 0;
    content.resize(static_cast<std::size_t>(version_.size_bytes) + 1);
    while (true) {
        if (filled == content.size()) content.resize(content.size() * 2 + 4096);
        const std::size_t room = content.size() - filled;
        const DWORD asked = room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room);
        DWORD got = 0;
        if (!ReadFile(file, content.data() + filled, asked, &got, nullptr))
            throw_cannot_read(GetLastError(), path_);
        if (got == 0) break;
        filled += got;
    }
    content.resize(filled);
    return content;
}

}  // namespace kestrova::platform
