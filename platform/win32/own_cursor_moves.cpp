#include "own_cursor_moves.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace kestrova::platform::win32 {
namespace {

constexpr std::size_t MAX_NOTES = 1024;

struct Move {
    long x = 0;
    long y = 0;
};

struct Moves {
    std::mutex mutex;
    std::deque<Move> sent;
};

Moves& moves() {
    static Moves* const instance = new Moves;  // the hook may run on at the process's exit
    return *instance;
}

}  // namespace

void note_own_cursor_move(long x, long y) {
    Moves& all = moves();
    std::lock_guard lock(all.mutex);
    if (all.sent.size() >= MAX_NOTES) all.sent.pop_front();
    all.sent.push_back({x, y});
}

bool take_own_cursor_move(long x, long y) {
    Moves& all = moves();
    std::lock_guard lock(all.mutex);
    const auto found = std::find_if(all.sent.begin(), all.sent.end(),
                                    [&](const Move& m) { return m.x == x && m.y == y; });
    if (found == all.sent.end()) return false;
    all.sent.erase(all.sent.begin(), found + 1);
    return true;
}

}  // namespace kestrova::platform::win32
