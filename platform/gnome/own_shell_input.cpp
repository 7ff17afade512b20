#include "own_shell_input.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>

namespace kestrova::platform::gnome {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto NOTE_LIFETIME = std::chrono::seconds(1);
constexpr std::size_t MAX_NOTES = 512;

struct OwnInput {
    enum class Kind { move, button };
    Kind kind;
    int a;  // x, or the button
    int b;  // y, or whether pressed
    Clock::time_point when;
};

struct OwnInputNotes {
    std::mutex mutex;
    std::deque<OwnInput> notes;
};

OwnInputNotes& own_input_notes() {
    static OwnInputNotes instance;
    return instance;
}

void note(OwnInput::Kind kind, int a, int b) {
    OwnInputNotes& own = own_input_notes();
    std::lock_guard lock(own.mutex);
    own.notes.push_back({kind, a, b, Clock::now()});
    if (own.notes.size() > MAX_NOTES) own.notes.pop_front();
}

bool take(OwnInput::Kind kind, int a, int b) {
    OwnInputNotes& own = own_input_notes();
    std::lock_guard lock(own.mutex);
    const Clock::time_point oldest = Clock::now() - NOTE_LIFETIME;
    while (!own.notes.empty() && own.notes.front().when < oldest) own.notes.pop_front();
    const auto match = std::find_if(own.notes.begin(), own.notes.end(), [&](const OwnInput& n) {
        return n.kind == kind && n.a == a && n.b == b;
    });
    if (match == own.notes.end()) return false;
    own.notes.erase(match);
    return true;
}

}  // namespace

void note_own_move(int x, int y) {
    note(OwnInput::Kind::move, x, y);
}

void note_own_button(unsigned int button, bool pressed) {
    note(OwnInput::Kind::button, static_cast<int>(button), pressed ? 1 : 0);
}

bool take_own_move(int x, int y) {
    return take(OwnInput::Kind::move, x, y);
}

bool take_own_button(unsigned int button, bool pressed) {
    return take(OwnInput::Kind::button, static_cast<int>(button), pressed ? 1 : 0);
}

}  // namespace kestrova::platform::gnome
