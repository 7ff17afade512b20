#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/device_input.h"

namespace kestrova::platform::fake {

// A person's hand on the pointing devices, for tests: new_watch() makes the watches a
// playback runs, touch() is device input that every running watch reports.
class FakeHands {
  public:
    FakeHands();
    std::unique_ptr<DeviceInputWatch> new_watch();
    // One device input, reported (on the calling thread) to every watch that runs. Waits up
    // to `timeout` for a watch to run; false when none did.
    bool touch(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // How many watches have been made so far, and how many run now.
    int watches_made() const;
    int watches_running() const;

  private:
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<const std::function<void()>*> running;
        int made = 0;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrova::platform::fake
