#include "win32_tray_tooltip.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace kestrova::platform::win32 {

std::wstring tray_tooltip(std::string_view title) {
    std::wstring text = wide_from_utf8(title);
    if (text.size() > TRAY_TOOLTIP_MAX_UNITS) {
        text.resize(TRAY_TOOLTIP_MAX_UNITS);
        if (IS_HIGH_SURROGATE(text.back())) text.pop_back();
    }
    return text;
}

}  // namespace kestrova::platform::win32
