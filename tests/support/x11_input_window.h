#pragma once

// A tiny X client that stands for "some program the macro types and scrolls into": one
// window over the whole screen with the keyboard focus, on a connection of its own,
// collecting the text its key presses type (XLookupString) and its button presses.
// Include this header last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace kestrova::testing {

class X11InputWindow {
  public:
    struct PressedButton {
        unsigned int button = 0;
        int x = 0;
        int y = 0;
    };

    // Opens the display, maps the window, waits until it is shown and takes the focus.
    explicit X11InputWindow(const std::string& display_name);
    ~X11InputWindow();
    X11InputWindow(const X11InputWindow&) = delete;
    X11InputWindow& operator=(const X11InputWindow&) = delete;

    // Takes in everything the server has sent so far.
    void read_pending();
    // What was typed ("\n" for Return) and pressed since the window opened.
    const std::string& text() const { return text_; }
    const std::vector<PressedButton>& buttons() const { return buttons_; }

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
    std::string text_;
    std::vector<PressedButton> buttons_;
};

}  // namespace kestrova::testing
