#pragma once

#include <string>
#include <string_view>

// The platform interfaces speak UTF-8; the Win32 API speaks UTF-16.
namespace kestrova::platform::win32 {

// Invalid input becomes U+FFFD rather than failing.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

}  // namespace kestrova::platform::win32
