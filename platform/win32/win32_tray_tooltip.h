#pragma once

#include <string>
#include <string_view>

namespace kestrova::platform::win32 {

// Room in NOTIFYICONDATAW's szTip, its terminator not counted.
inline constexpr std::size_t TRAY_TOOLTIP_MAX_UNITS = 127;

// The tooltip as the notification area takes it: UTF-16, at most TRAY_TOOLTIP_MAX_UNITS
// code units, cut on a character boundary (never between the halves of a surrogate pair).
std::wstring tray_tooltip(std::string_view title);

}  // namespace kestrova::platform::win32
