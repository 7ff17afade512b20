// The controller's keys typed into a window of the test's own under Wine: a character on a
// key's Shift level ("+" and "*" on the "=" and "8" keys of a US layout) types itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/backend.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// A focused top-level window that collects the characters typed into it.
class TypingWindow {
  public:
    TypingWindow() {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &TypingWindow::procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"KestrovaTypingWindow";
        RegisterClassW(&window_class);
        window_ = CreateWindowExW(0, L"KestrovaTypingWindow", L"typing", WS_OVERLAPPEDWINDOW, 0, 0,
                                  400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), this);
        ShowWindow(window_, SW_SHOW);
        SetForegroundWindow(window_);
        SetFocus(window_);
    }
    ~TypingWindow() { DestroyWindow(window_); }
    TypingWindow(const TypingWindow&) = delete;
    TypingWindow& operator=(const TypingWindow&) = delete;

    bool focused() {
        pump();
        return GetForegroundWindow() == window_ && GetFocus() == window_;
    }
    // Takes in the messages that have come, for up to `timeout` until `count` characters are.
    const std::wstring& text_once_there_are(std::size_t count, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (text_.size() < count && std::chrono::steady_clock::now() < end) {
            pump();
            std::this_thread::sleep_for(5ms);
        }
        return text_;
    }

  private:
    void pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* created = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(created->lpCreateParams));
        }
        auto* self = reinterpret_cast<TypingWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_CHAR && self != nullptr) {
            self->text_ += static_cast<wchar_t>(wparam);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HWND window_ = nullptr;
    std::wstring text_;
};

TEST(Win32TypedKeys, CharactersOnAShiftLevelReplayAsThemselves) {
    TypingWindow window;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!window.focused() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(window.focused());
    auto keys = platform::create_pointer_controller();
    for (const char* key : {"1", "+", "2", "*", "5", "a"}) {
        keys->press_key(key);
        keys->release_key(key);
    }
    EXPECT_EQ(window.text_once_there_are(6, 10s), L"1+2*5a");
}

}  // namespace
}  // namespace kestrova
