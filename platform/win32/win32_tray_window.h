// The tray's hidden window as the shell (and a test acting like it) talks to it.
#pragma once

#include <windows.h>

#include <cstddef>

namespace kestrova::platform::win32 {

inline constexpr wchar_t TRAY_WINDOW_CLASS[] = L"KestrovaTrayWindow";
// The icon's id beside the window handle in Shell_NotifyIconW's NOTIFYICONDATAW.
inline constexpr UINT TRAY_ICON_ID = 1;

// The WM_COMMAND id of the menu's item at `index`: choosing it in the popup menu sends this
// command to the window, and so does posting it.
constexpr WORD tray_menu_command(std::size_t index) {
    return static_cast<WORD>(100 + index);
}

}  // namespace kestrova::platform::win32
