// Starting at login on Windows: the "Kestrova" value under HKCU\...\Run names the windowless
// program beside this one, quoted; it is read back from the registry on every call (so a value
// deleted by hand, or switched off in Task Manager, shows as off) and removed again. One test,
// since the steps share the one registry value and must not run side by side.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/login_start.h"

namespace kestrova {
namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* APPROVED_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::optional<std::wstring> run_value() {
    wchar_t data[4096];
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, L"Kestrova", RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

std::filesystem::path this_program() {
    wchar_t name[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
    return std::filesystem::path(std::wstring(name, length));
}

TEST(Win32LoginStart, RunValueIsWrittenReadBackAndRemoved) {
    platform::set_start_at_login(false);
    ASSERT_FALSE(run_value().has_value());
    EXPECT_FALSE(platform::starts_at_login());

    platform::set_start_at_login(true);
    const std::wstring expected =
        L"\"" + (this_program().parent_path() / L"kestrovaw.exe").wstring() + L"\"";
    EXPECT_EQ(run_value(), expected);
    EXPECT_TRUE(platform::starts_at_login());

    ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, L"Kestrova"), ERROR_SUCCESS);
    EXPECT_FALSE(platform::starts_at_login()) << "a value deleted by hand must show as off";

    platform::set_start_at_login(true);
    const BYTE switched_off[12] = {3};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, APPROVED_KEY, L"Kestrova", REG_BINARY,
                              switched_off, sizeof(switched_off)),
              ERROR_SUCCESS);
    EXPECT_FALSE(platform::starts_at_login()) << "switched off in Task Manager";
    platform::set_start_at_login(true);
    EXPECT_TRUE(platform::starts_at_login()) << "asking again switches it on";

    platform::set_start_at_login(false);
    EXPECT_FALSE(run_value().has_value());
    EXPECT_FALSE(platform::starts_at_login());
    EXPECT_NO_THROW(platform::set_start_at_login(false)) << "removing what is gone is no fault";
}

}  // namespace
}  // namespace kestrova
