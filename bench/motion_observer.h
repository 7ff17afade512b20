#pragma once

#include <memory>
#include <vector>

namespace kestrova::bench {

// Watches every pointer motion system-wide and keeps the system's own timestamp (ms) of
// each while armed: on X11 through a RECORD client of its own on the display named by
// DISPLAY (RECORD delivery is buffered by the server, so arrival times are useless; the
// server's clock is not), on Windows through a low-level mouse hook (the input's time).
class MotionObserver {
  public:
    MotionObserver();
    ~MotionObserver();
    MotionObserver(const MotionObserver&) = delete;
    MotionObserver& operator=(const MotionObserver&) = delete;

    long seen();
    void arm();
    std::vector<unsigned long> disarm();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova::bench
