#include "xtest_echoes.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

namespace kestrova::platform::x11 {
namespace {

// A watch that is not running leaves every note untaken: a bounded list forgets them.
constexpr std::size_t MAX_NOTES = 4096;

struct Note {
    enum class Kind { motion, press, release } kind = Kind::motion;
    int x = 0;  // motion
    int y = 0;
    unsigned int button = 0;  // press, release
};

bool same(const Note& a, const Note& b) {
    if (a.kind != b.kind) return false;
    return a.kind == Note::Kind::motion ? a.x == b.x && a.y == b.y : a.button == b.button;
}

struct Notes {
    std::mutex mutex;
    std::deque<Note> sent;
};

Notes& notes() {
    static Notes* const instance = new Notes;  // used by threads still running at exit
    return *instance;
}

void note(const Note& sent) {
    Notes& all = notes();
    std::lock_guard lock(all.mutex);
    if (all.sent.size() >= MAX_NOTES) all.sent.pop_front();
    all.sent.push_back(sent);
}

bool take(const Note& seen) {
    Notes& all = notes();
    std::lock_guard lock(all.mutex);
    const auto found = std::find_if(all.sent.begin(), all.sent.end(),
                                    [&](const Note& n) { return same(n, seen); });
    if (found == all.sent.end()) return false;
    all.sent.erase(all.sent.begin(), found + 1);
    return true;
}

}  // namespace

void note_xtest_motion(int x, int y) {
    note({Note::Kind::motion, x, y, 0});
}

void note_xtest_button(unsigned int button, bool pressed) {
    note({pressed ? Note::Kind::press : Note::Kind::release, 0, 0, button});
}

bool take_xtest_motion(double x, double y) {
    // Raw values of an XTEST motion are the integral screen coordinates it was sent with.
    const auto integral = [](double v) { return std::abs(v) < 1e6 && v == std::trunc(v); };
    if (!integral(x) || !integral(y)) return false;
    return take({Note::Kind::motion, static_cast<int>(x), static_cast<int>(y), 0});
}

bool take_xtest_button(unsigned int button, bool pressed) {
    return take({pressed ? Note::Kind::press : Note::Kind::release, 0, 0, button});
}

}  // namespace kestrova::platform::x11
