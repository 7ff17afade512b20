#pragma once

#include <windows.h>

#include "platform/screen_pixels.h"

namespace kestrova::platform::win32 {

// Reads one pixel at a time: a BitBlt of a 1 x 1 box of the screen's device context into a
// 32-bit DIB of its own. The process is per-monitor DPI aware (process setup), so points are
// physical pixels of the virtual desktop, negative left of or above the primary monitor.
class Win32PixelReader final : public PixelReader {
  public:
    // Throws std::runtime_error when no memory DC or DIB can be made.
    Win32PixelReader();
    ~Win32PixelReader() override;
    Win32PixelReader(const Win32PixelReader&) = delete;
    Win32PixelReader& operator=(const Win32PixelReader&) = delete;

    std::optional<Rgb> read(int x, int y) override;

  private:
    HDC memory_dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_bitmap_ = nullptr;
    void* bits_ = nullptr;  // one BGRA pixel, written by each BitBlt
};

}  // namespace kestrova::platform::win32
