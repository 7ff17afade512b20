#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/device_input.h"
#include "platform/pointer_controller.h"

// Giving way to the user: a playback that sees a person's hand on a pointing device (the
// platform reports such device input, leaving out the playback's own synthetic input and
// programs that merely move the pointer) ends, as long as the user's preference says so.
namespace kestrova {

// What the playback knows of hands: told of device input from the platform's watch thread,
// read by the playback worker.
class HandWatch {
  public:
    explicit HandWatch(std::function<bool()> giving_way) : giving_way_(std::move(giving_way)) {}

    // Device input the playback did not cause: a hand, when giving way is on at the time.
    // Never throws.
    void device_input_seen();
    bool hand_seen() const { return hand_seen_.load(); }

  private:
    std::function<bool()> giving_way_;
    std::atomic<bool> hand_seen_{false};
};

// Runs a platform watch on a thread of its own for as long as the object lives, telling
// `hands` of every device input. A watch that cannot run (none given, no display, no thread)
// leaves the playback without giving way, as before any hand.
class DeviceInputThread {
  public:
    DeviceInputThread(std::unique_ptr<platform::DeviceInputWatch> watch, HandWatch& hands);
    ~DeviceInputThread();
    DeviceInputThread(const DeviceInputThread&) = delete;
    DeviceInputThread& operator=(const DeviceInputThread&) = delete;

  private:
    std::unique_ptr<platform::DeviceInputWatch> watch_;
    std::thread thread_;
};

// The playback worker's pointer. Passes every operation on to the system's pointer; once a
// hand was seen a move does nothing: from then on the watch moves the pointer no more. Keys
// it presses and releases are noted as the playback's own (see own_keys.h).
class PointerWatch final : public platform::PointerController {
  public:
    PointerWatch(platform::PointerController& pointer, const HandWatch& hands)
        : pointer_(pointer), hands_(hands) {}

    platform::ScreenPoint position() override { return pointer_.position(); }
    void move_to(double x, double y) override;
    void press(platform::MouseButton button) override { pointer_.press(button); }
    void release(platform::MouseButton button) override { pointer_.release(button); }
    void scroll(int dx, int dy) override { pointer_.scroll(dx, dy); }
    void press_key(const std::string& key) override;
    void release_key(const std::string& key) override;

    // Whether a hand was seen since the playback started.
    bool gave_way() const { return hands_.hand_seen(); }

  private:
    platform::PointerController& pointer_;
    const HandWatch& hands_;
};

}  // namespace kestrova
