#include "win32_pixel_reader.h"

#include <cstdint>
#include <stdexcept>

#include "platform/screen.h"

namespace kestrova::platform::win32 {

Win32PixelReader::Win32PixelReader() {
    memory_dc_ = CreateCompatibleDC(nullptr);
    if (memory_dc_ == nullptr) throw std::runtime_error("cannot make a memory DC for the screen");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = -1;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(memory_dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_ == nullptr || bits_ == nullptr) {
        DeleteDC(memory_dc_);
        throw std::runtime_error("cannot make a DIB for the screen");
    }
    previous_bitmap_ = SelectObject(memory_dc_, bitmap_);
}

Win32PixelReader::~Win32PixelReader() {
    SelectObject(memory_dc_, previous_bitmap_);
    DeleteObject(bitmap_);
    DeleteDC(memory_dc_);
}

std::optional<Rgb> Win32PixelReader::read(int x, int y) {
    const std::optional<ScreenBox> box = screen_box();
    if (!box || x < box->left || y < box->top || x >= box->left + box->width ||
        y >= box->top + box->height)
        return std::nullopt;
    HDC screen_dc = GetDC(nullptr);
    if (screen_dc == nullptr) throw std::runtime_error("cannot reach the screen's device context");
    const BOOL copied = BitBlt(memory_dc_, 0, 0, 1, 1, screen_dc, x, y, SRCCOPY | CAPTUREBLT);
    ReleaseDC(nullptr, screen_dc);
    if (!copied) throw std::runtime_error("cannot copy from the screen");
    GdiFlush();
    const auto* pixel = static_cast<const std::uint8_t*>(bits_);  // blue, green, red, unused
    return Rgb{pixel[2], pixel[1], pixel[0]};
}

}  // namespace kestrova::platform::win32
