#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace kestrova::testing {

// The folder of the running test program, where its helper programs are built.
inline std::filesystem::path this_program_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
}

}  // namespace kestrova::testing
