#include <windows.h>

#include <string>
#include <system_error>

#include "platform/file_system.h"
#include "platform/utf8_path.h"

namespace kestrova::platform {
namespace {

[[noreturn]] void throw_error(DWORD error, const std::string& what) {
    throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

}  // namespace

void write_new_file_to_disk(const std::filesystem::path& file, std::string_view content,
                            const std::filesystem::path& reported_as, FileReaders) {
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw_error(GetLastError(), "cannot create " + utf8_from_path(file));
    std::string_view left = content;
    bool written = true;
    while (written && !left.empty()) {
        const DWORD asked = left.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left.size());
        DWORD done = 0;
        written = WriteFile(handle, left.data(), asked, &done, nullptr) != 0;
        left.remove_prefix(done);
    }
    // FlushFileBuffers is what puts the data on the disk before the file takes its name.
    if (!written || !FlushFileBuffers(handle)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        DeleteFileW(file.c_str());
        throw_error(error, "cannot write " + utf8_from_path(reported_as));
    }
    CloseHandle(handle);
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A file that another thread or program holds open (a listing reading it, a virus
    // scanner, a backup program) cannot be replaced until it is closed, whatever it was
    // opened to share: the rename fails with access denied or a sharing violation. Readers
    // hold a file for one whole read, so the rename is tried again for a while.
    constexpr int ATTEMPTS = 100;
    constexpr DWORD PAUSE_MS = 10;
    for (int attempt = 1;; ++attempt) {
        // Write-through: the call returns once the new name is on the disk.
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return;
        const DWORD error = GetLastError();
        const DWORD target = GetFileAttributesW(to.c_str());
        const bool held_open = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
                               target != INVALID_FILE_ATTRIBUTES &&
                               (target & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
        if (!held_open || attempt == ATTEMPTS) {
            DeleteFileW(from.c_str());
            throw_error(error, "cannot replace " + utf8_from_path(to));
        }
        Sleep(PAUSE_MS);
    }
}

bool remove_file(const std::filesystem::path& file) {
    if (DeleteFileW(file.c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    throw_error(error, "cannot delete " + utf8_from_path(file));
}

bool windows_file_name_rules() {
    return true;
}

FileNameLimits file_name_limits() {
    // Paths go to the system as they are (no "\\?\" prefix, no long-path manifest), so
    // MAX_PATH, its terminating NUL included, bounds every one of them.
    return {255, MAX_PATH - 1};
}

long current_process_id() {
    return static_cast<long>(GetCurrentProcessId());
}

bool process_has_ended(long process_id) {
    if (process_id <= 0) return false;
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process_id));
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

}  // namespace kestrova::platform
