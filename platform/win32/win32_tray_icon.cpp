// The notification-area icon: a hidden top-level window on the calling thread owns it and
// runs its menu. Top-level rather than message-only, since only top-level windows hear the
// "TaskbarCreated" broadcast that tells the icon to come back after Explorer restarts.
#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>
#include <windowsx.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/tray_icon.h"
#include "platform/win32/wide_text.h"
#include "win32_exit_request.h"
#include "win32_tray_tooltip.h"
#include "win32_tray_window.h"

namespace kestrova::platform {
namespace {

constexpr UINT ICON_MESSAGE = WM_APP + 1;
constexpr UINT STOP_MESSAGE = WM_APP + 2;

// The window whose icon the notification area shows now, for the process's end: Windows
// leaves the icon of an ended process behind until the pointer passes over it.
std::atomic<HWND> window_with_icon{nullptr};

void delete_icon_of(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = win32::TRAY_ICON_ID;
    Shell_NotifyIconW(NIM_DELETE, &data);
}

struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// An icon takes straight (not premultiplied) alpha in a 32-bit colour bitmap. The mask is
// what shows where alpha is not used: set (the screen shows through) where fully transparent.
UniqueIcon icon_from_image(const RgbaImage& image) {
    const int width = image.width_px;
    const int height = image.height_px;
    if (width <= 0 || height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::runtime_error("the tray icon's image is empty or damaged");

    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    header.bV5Height = -height;  // rows from the top, as the image holds them
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    UniqueBitmap colour(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                         DIB_RGB_COLORS, &bits, nullptr, 0));
    ReleaseDC(nullptr, screen);
    if (!colour || bits == nullptr)
        throw std::runtime_error("cannot create the tray icon's bitmap");

    // One bit a pixel, each row padded to 16 bits.
    const int mask_row_bytes = ((width + 15) / 16) * 2;
    std::vector<unsigned char> mask(static_cast<std::size_t>(mask_row_bytes * height), 0);
    auto* pixel = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = image.at(x, y);
            *pixel++ = (std::uint32_t{c.alpha} << 24) | (std::uint32_t{c.red} << 16) |
                       (std::uint32_t{c.green} << 8) | std::uint32_t{c.blue};
            if (c.alpha == 0)
                mask[static_cast<std::size_t>(y * mask_row_bytes + x / 8)] |=
                    static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    GdiFlush();
    UniqueBitmap mask_bitmap(CreateBitmap(width, height, 1, 1, mask.data()));
    if (!mask_bitmap) throw std::runtime_error("cannot create the tray icon's mask");

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask_bitmap.get();
    info.hbmColor = colour.get();
    UniqueIcon icon(CreateIconIndirect(&info));  // copies both bitmaps
    if (!icon) throw std::runtime_error("cannot create the tray icon");
    return icon;
}

std::wstring menu_text(const std::string& label) {
    // A single '&' would mark a keyboard shortcut instead of showing.
    std::wstring text;
    for (const wchar_t c : win32::wide_from_utf8(label)) {
        if (c == L'&') text += L'&';
        text += c;
    }
    return text;
}

class Win32TrayIcon final : public TrayIcon {
  public:
    explicit Win32TrayIcon(const TrayIconSpec& spec) : spec_(spec) {}
    ~Win32TrayIcon() override {
        remove_icon();
        // Unhooked from this object first: a window destroyed here (after a failed start)
        // must not post the quit message meant for a running loop to the caller's thread.
        const HWND window = window_;
        window_ = nullptr;
        if (window != nullptr) DestroyWindow(window);
    }
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    void show();
    void stop() override {
        remove_icon();
        PostMessageW(window_, STOP_MESSAGE, 0, 0);
    }

  private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
    NOTIFYICONDATAW icon_data() const;
    bool add_icon();
    void remove_icon();
    void show_menu(POINT at);
    void run_item(std::size_t index);

    const TrayIconSpec& spec_;
    UniqueIcon icon_;
    HWND window_ = nullptr;
    UINT taskbar_created_ = 0;
    bool shown_ = false;
    bool version_4_ = false;
    bool waiting_for_host_ = false;
};

NOTIFYICONDATAW Win32TrayIcon::icon_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = win32::TRAY_ICON_ID;
    return data;
}

bool Win32TrayIcon::add_icon() {
    NOTIFYICONDATAW data = icon_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = ICON_MESSAGE;
    data.hIcon = icon_.get();
    const std::wstring tooltip = win32::tray_tooltip(spec_.title);
    static_assert(std::size(decltype(data){}.szTip) > win32::TRAY_TOOLTIP_MAX_UNITS);
    tooltip.copy(data.szTip, tooltip.size());
    data.szTip[tooltip.size()] = L'\0';
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    shown_ = true;
    window_with_icon.store(window_);
    // Version 4 reports the menu key and the click's place; older shells send mouse messages.
    data.uVersion = NOTIFYICON_VERSION_4;
    version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    return true;
}

void Win32TrayIcon::remove_icon() {
    if (!shown_) return;
    HWND expected = window_;
    window_with_icon.compare_exchange_strong(expected, nullptr);
    delete_icon_of(window_);
    shown_ = false;
}

void Win32TrayIcon::show() {
    icon_ = icon_from_image(spec_.image);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = win32::TRAY_WINDOW_CLASS;
    // Already registered by an earlier icon of this process is fine.
    if (RegisterClassW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("cannot register the tray's window class");
    const std::wstring name = win32::wide_from_utf8(spec_.name);
    window_ = CreateWindowExW(0, win32::TRAY_WINDOW_CLASS, name.c_str(), WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, instance, this);
    if (window_ == nullptr) throw std::runtime_error("cannot create the tray's window");
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    // An elevated copy would otherwise never hear Explorer (not elevated) come back.
    if (taskbar_created_ != 0)
        ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
    if (add_icon()) return;
    // Explorer not started yet: its "TaskbarCreated" brings the icon.
    waiting_for_host_ = true;
    if (spec_.on_no_tray)
        spec_.on_no_tray(
            "no notification area to show the tray icon in (Shell_NotifyIconW failed)");
}

void Win32TrayIcon::show_menu(POINT at) {
    const HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    for (std::size_t i = 0; i < spec_.menu.size(); ++i)
        AppendMenuW(menu, MF_STRING, win32::tray_menu_command(i),
                    menu_text(spec_.menu[i].label).c_str());
    // Without this the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window_);
    const UINT alignment =
        GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    // The chosen item arrives as WM_COMMAND.
    TrackPopupMenuEx(menu, alignment | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, window_,
                     nullptr);
    PostMessageW(window_, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

void Win32TrayIcon::run_item(std::size_t index) {
    if (index >= spec_.menu.size()) return;
    const TrayMenuItem& item = spec_.menu[index];
    try {
        if (item.on_chosen) item.on_chosen(*this, item);
    } catch (...) {
        // A failing menu action must not end the tray's loop.
    }
}

LRESULT Win32TrayIcon::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == ICON_MESSAGE) {
        const UINT event = version_4_ ? LOWORD(lparam) : static_cast<UINT>(lparam);
        POINT at{};
        if (version_4_) {
            at = {GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
        } else {
            GetCursorPos(&at);
        }
        const bool wants_menu =
            version_4_ ? (event == WM_CONTEXTMENU || event == NIN_SELECT || event == NIN_KEYSELECT)
                       : (event == WM_RBUTTONUP || event == WM_LBUTTONUP);
        if (wants_menu) show_menu(at);
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
        const WORD command = LOWORD(wparam);
        const WORD first = win32::tray_menu_command(0);
        if (command >= first) run_item(command - first);
        return 0;
    }
    // `taskkill` without /F asks every top-level window to close: the program's end, not
    // this window's alone (which would leave the program running without its icon).
    if (message == WM_CLOSE) win32::end_process_on_request();
    if (message == STOP_MESSAGE) {
        remove_icon();
        DestroyWindow(window_);
        return 0;
    }
    if (message == WM_DESTROY) {
        window_ = nullptr;
        PostQuitMessage(0);
        return 0;
    }
    if (taskbar_created_ != 0 && message == taskbar_created_) {
        // Explorer started late, or restarted and forgot every icon.
        shown_ = false;
        if (add_icon() && waiting_for_host_) {
            waiting_for_host_ = false;
            if (spec_.on_tray_appeared) spec_.on_tray_appeared();
        }
        return 0;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK Win32TrayIcon::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
    try {
        if (message == WM_NCCREATE) {
            auto* created = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            auto* tray = static_cast<Win32TrayIcon*>(created->lpCreateParams);
            tray->window_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray));
        }
        auto* tray = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (tray != nullptr && tray->window_ == window)
            return tray->on_message(message, wparam, lparam);
    } catch (...) {
        // Nothing may unwind through the system's code that called this.
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void prepare_tray_environment() {
    // Nothing to set up: the notification area needs no environment of its own.
}

void remove_tray_icon_at_exit() {
    const HWND window = window_with_icon.exchange(nullptr);
    if (window != nullptr) delete_icon_of(window);
}

void run_tray_icon(const TrayIconSpec& spec) {
    Win32TrayIcon tray(spec);
    tray.show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace kestrova::platform
