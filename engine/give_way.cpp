#include "give_way.h"

#include <cmath>

namespace kestrova {

bool moved_by_someone_else(platform::ScreenPoint left_at, platform::ScreenPoint now) {
    return std::abs(now.x - left_at.x) > GIVE_WAY_DISTANCE_PX ||
           std::abs(now.y - left_at.y) > GIVE_WAY_DISTANCE_PX;
}

void PointerWatch::move_to(double x, double y) {
    if (someone_else_moved()) return;
    pointer_.move_to(x, y);
    left_at_ = pointer_.position();
}

bool PointerWatch::someone_else_moved() {
    if (moved_) return true;
    if (!giving_way_()) return false;
    const platform::ScreenPoint now = pointer_.position();
    if (!left_at_) {
        left_at_ = now;
        return false;
    }
    moved_ = moved_by_someone_else(*left_at_, now);
    return moved_;
}

}  // namespace kestrova
