// The autostart entry's text: where it goes, how the program's path is quoted in Exec, and
// which entries a session tool has switched off.
#include <gtest/gtest.h>

#include <map>

#include "platform/linux/xdg_autostart_entry.h"

namespace kestrova::platform::xdg {
namespace {

TEST(AutostartFolder, FollowsXdgConfigHomeWhenItIsAnAbsolutePath) {
    const std::map<std::string, std::optional<std::string>> cases = {
        {"/cfg", "/cfg/autostart"},
        {"", "/home/u/.config/autostart"},
        {"relative/cfg", "/home/u/.config/autostart"},
    };
    for (const auto& [value, expected] : cases) {
        const auto folder = autostart_folder(
            [&](const char*) { return std::optional<std::string>(value); }, "/home/u");
        EXPECT_EQ(folder, expected) << value;
    }
    EXPECT_EQ(autostart_folder([](const char*) { return std::optional<std::string>(); }, "/h"),
              "/h/.config/autostart");
}

TEST(ExecArgument, QuotesAndEscapesAsTheDesktopEntryRulesAsk) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/kestrova", "/usr/bin/kestrova"},
        {"/opt/My Apps/kestrova", R"("/opt/My Apps/kestrova")"},
        {"/opt/it's/kestrova", R"("/opt/it's/kestrova")"},
        {"/opt/a\"b/kestrova", R"("/opt/a\\"b/kestrova")"},
        {"/opt/$HOME/kestrova", R"("/opt/\\$HOME/kestrova")"},
        {"/opt/back\\slash/kestrova", R"("/opt/back\\\\slash/kestrova")"},
        {"/opt/100%/kestrova", "/opt/100%%/kestrova"},
        {"/opt/tab\there/kestrova", R"("/opt/tab\there/kestrova")"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(exec_argument(path), expected) << path;
}

TEST(AutostartEntry, StartsTheGivenProgram) {
    const std::string text = autostart_entry_text("/tmp/build dir/kestrova");
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"/tmp/build dir/kestrova\"\n"), std::string::npos) << text;
    EXPECT_TRUE(entry_is_enabled(text));
}

TEST(AutostartEntry, IsOffWhenASessionToolSwitchedItOff) {
    const std::pair<const char*, bool> cases[] = {
        {"[Desktop Entry]\nExec=kestrova\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\r\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=kestrova\n[Desktop Action x]\nHidden=true\n", true},
    };
    for (const auto& [text, enabled] : cases) EXPECT_EQ(entry_is_enabled(text), enabled) << text;
}

}  // namespace
}  // namespace kestrova::platform::xdg
