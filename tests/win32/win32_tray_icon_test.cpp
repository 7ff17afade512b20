#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/raster_image.h"
#include "platform/tray_icon.h"
#include "platform/win32/win32_tray_window.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

struct ThreadWindowSearch {
    HWND found = nullptr;
};

BOOL CALLBACK look_at_window(HWND window, LPARAM search) {
    wchar_t class_name[64] = {};
    GetClassNameW(window, class_name, 64);
    if (std::wstring(class_name) != platform::win32::TRAY_WINDOW_CLASS) return TRUE;
    reinterpret_cast<ThreadWindowSearch*>(search)->found = window;
    return FALSE;
}

// The tray's window on `thread`, once it exists.
HWND wait_for_tray_window(DWORD thread, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        ThreadWindowSearch search;
        EnumThreadWindows(thread, look_at_window, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

// Whether the notification area holds the icon of `window` (changing nothing of it).
bool icon_is_shown(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = platform::win32::TRAY_ICON_ID;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

platform::TrayIconSpec spec_with_menu(std::vector<platform::TrayMenuItem> menu) {
    const platform::EllipseShape disc{
        {8, 8, 56, 56}, {102, 126, 234, 255}, {{118, 75, 162, 255}}, 2};
    platform::TrayIconSpec spec;
    spec.name = "Kestrova";
    spec.image = platform::draw_ellipses(64, 64, {0, 0, 0, 0}, {&disc, 1});
    // Longer than the tooltip's field, with a character outside the 16-bit range at the cut.
    spec.title = "Kestrova\nClick to open " + std::string(111, '.') + "\xf0\x9f\x96\xb1 end";
    spec.menu = std::move(menu);
    return spec;
}

TEST(Win32TrayIcon, ShowsTheIconAndRunsTheChosenItemsHandlers) {
    std::vector<std::string> chosen;
    bool shown_while_running = false;
    std::atomic<HWND> window{nullptr};
    const platform::TrayIconSpec spec = spec_with_menu({
        {"Open Kestrova",
         [&](platform::TrayIcon&, const platform::TrayMenuItem& item) {
             chosen.push_back(item.label);
             // A failing action must leave the tray running.
             throw std::runtime_error("the browser could not be opened");
         }},
        {"Exit",
         [&](platform::TrayIcon& icon, const platform::TrayMenuItem& item) {
             chosen.push_back(item.label);
             shown_while_running = icon_is_shown(window.load());
             icon.stop();
         }},
    });

    // Acts as the user would through the menu: each choice reaches the tray's window as the
    // item's command. Should the window never appear, the tray's loop is ended so that the
    // test fails instead of hanging.
    const DWORD tray_thread = GetCurrentThreadId();
    std::thread user([&] {
        const HWND found = wait_for_tray_window(tray_thread, 30s);
        window = found;
        if (found == nullptr) {
            PostThreadMessageW(tray_thread, WM_QUIT, 0, 0);
            return;
        }
        PostMessageW(found, WM_COMMAND, platform::win32::tray_menu_command(0), 0);
        PostMessageW(found, WM_COMMAND, platform::win32::tray_menu_command(1), 0);
    });
    platform::run_tray_icon(spec);
    user.join();

    ASSERT_NE(window.load(), nullptr) << "the tray's window never appeared";
    EXPECT_EQ(chosen, (std::vector<std::string>{"Open Kestrova", "Exit"}));
    EXPECT_TRUE(shown_while_running);
    EXPECT_FALSE(icon_is_shown(window.load()));
    EXPECT_FALSE(IsWindow(window.load()));
}

TEST(Win32TrayIcon, ADamagedImageFailsBeforeAnythingShows) {
    platform::TrayIconSpec spec = spec_with_menu({});
    spec.image.pixels.pop_back();
    EXPECT_THROW(platform::run_tray_icon(spec), std::runtime_error);
    ThreadWindowSearch search;
    EnumThreadWindows(GetCurrentThreadId(), look_at_window, reinterpret_cast<LPARAM>(&search));
    EXPECT_EQ(search.found, nullptr);
}

}  // namespace
}  // namespace kestrova
