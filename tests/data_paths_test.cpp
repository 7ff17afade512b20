#include <gtest/gtest.h>

#include "shell/data_paths.h"
#include "shell/resources.h"
#include "platform/file_system.h"

namespace kestrova {
namespace {

struct DataFolderCase {
    const char* name;
    SystemKind system;
    std::optional<std::string> appdata;
    const char* expected;
};

class DataFolder : public ::testing::TestWithParam<DataFolderCase> {};

TEST_P(DataFolder, FollowsTheSystemsConvention) {
    const DataFolderCase& c = GetParam();
    auto getenv = [&](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "APPDATA") return c.appdata;
        return std::nullopt;
    };
    EXPECT_EQ(user_data_dir_for(c.system, getenv, "/home/ada").generic_string(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataFolder,
    ::testing::Values(
        DataFolderCase{"linux", SystemKind::linux_like, std::nullopt, "/home/ada/.kestrova"},
        DataFolderCase{"macos", SystemKind::macos, std::nullopt,
                       "/home/ada/Library/Application Support/Kestrova"},
        DataFolderCase{"windows_appdata", SystemKind::windows, "/appdata", "/appdata/Kestrova"},
        DataFolderCase{"windows_without_appdata", SystemKind::windows, std::nullopt,
                       "/home/ada/Kestrova"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ResourceFolder, DevelopmentAndInstalledLayouts) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("kestrova-res-" + std::to_string(platform::current_process_id()));
    fs::remove_all(root);
    fs::create_directories(root / "build" / "templates");
    fs::create_directories(root / "usr" / "bin");
    fs::create_directories(root / "usr" / "share" / "kestrova" / "templates");

    const ResourceLocation development = locate_resources(root / "build");
    EXPECT_EQ(development.base_dir, root / "build");
    EXPECT_FALSE(development.packaged_mode);

    const ResourceLocation installed = locate_resources(root / "usr" / "bin");
    EXPECT_EQ(installed.base_dir, root / "usr" / "share" / "kestrova");
    EXPECT_TRUE(installed.packaged_mode);
    fs::remove_all(root);
}

}  // namespace
}  // namespace kestrova
