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
#include "platform/win32/win32_tray_tooltip.h"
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
    spec.title = "Kestrova\nClick to open";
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

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

struct TooltipCase {
    const char* name;
    std::string title;
    std::wstring expected;
};

TEST(Win32TrayTooltip, FitsTheFieldAndCutsOnlyBetweenCharacters) {
    const std::string mouse = "\xf0\x9f\x96\xb1";  // U+1F5B1, two UTF-16 units
    const std::wstring wide_mouse = L"\xd83d\xddb1";
    const TooltipCase cases[] = {
        {"two lines as they are", "Kestrova\nClick to open", L"Kestrova\nClick to open"},
        {"as long as the field", std::string(127, 'a'), std::wstring(127, L'a')},
        {"one unit too long", std::string(128, 'a'), std::wstring(127, L'a')},
        {"pair ends at the limit", std::string(125, 'a') + mouse + "b",
         std::wstring(125, L'a') + wide_mouse},
        {"pair across the limit", std::string(126, 'a') + mouse, std::wstring(126, L'a')},
        {"two-byte letters count once", repeated("\xc3\xbc", 130), std::wstring(127, L'\xfc')},
        {"damaged UTF-8",
         "a\xff"
         "b",
         L"a\xfffd"
         L"b"},
    };
    for (const TooltipCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::win32::tray_tooltip(c.title), c.expected);
    }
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
