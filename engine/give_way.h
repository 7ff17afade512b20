#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/pointer_controller.h"

// Giving way to the user: a playback that finds the pointer somewhere its own moves did not
// leave it was moved by someone else (a person taking the mouse), and ends.
namespace kestrova {

// How far the pointer may drift from where the playback's last move left it before the
// playback takes it for someone else's hand; a few pixels, so rounding never counts.
inline constexpr double GIVE_WAY_DISTANCE_PX = 3;

// Whether a pointer found at `now` was moved by someone else since the playback's own last
// move left it at `left_at` (where the system put it, not where it was asked to go).
bool moved_by_someone_else(platform::ScreenPoint left_at, platform::ScreenPoint now);

// The playback worker's pointer. Passes every operation on to the system's pointer, and after
// each of the playback's own moves reads back where the system actually put it, so that its
// clamping at screen edges and between monitors, and its rounding, count as the playback's.
// While `giving_way` says so, a move first looks whether someone else has moved the pointer
// since, and then does nothing: from then on the watch moves the pointer no more.
class PointerWatch final : public platform::PointerController {
  public:
    PointerWatch(platform::PointerController& pointer, std::function<bool()> giving_way)
        : pointer_(pointer), giving_way_(std::move(giving_way)) {}

    platform::ScreenPoint position() override { return pointer_.position(); }
    void move_to(double x, double y) override;
    void press(platform::MouseButton button) override { pointer_.press(button); }
    void release(platform::MouseButton button) override { pointer_.release(button); }
    void scroll(int dx, int dy) override { pointer_.scroll(dx, dy); }
    void press_key(const std::string& key) override { pointer_.press_key(key); }
    void release_key(const std::string& key) override { pointer_.release_key(key); }

    // Reads the pointer (while giving way) and tells whether someone else has moved it since
    // the playback's last move; once true, stays true without reading again. The first
    // reading only takes the position the watch starts from.
    bool someone_else_moved();
    // What the last reading found, without reading again.
    bool gave_way() const { return moved_; }

  private:
    platform::PointerController& pointer_;
    std::function<bool()> giving_way_;
    std::optional<platform::ScreenPoint> left_at_;
    bool moved_ = false;
};

}  // namespace kestrova
