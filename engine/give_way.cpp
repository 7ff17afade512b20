#include "give_way.h"

#include "own_keys.h"

namespace kestrova {

void HandWatch::device_input_seen() {
    if (hand_seen_.load()) return;
    try {
        if (giving_way_ && giving_way_()) hand_seen_.store(true);
    } catch (...) {
        // Not knowing the preference counts as not giving way.
    }
}

DeviceInputThread::DeviceInputThread(std::unique_ptr<platform::DeviceInputWatch> watch,
                                     HandWatch& hands)
    : watch_(std::move(watch)) {
    if (!watch_) return;
    try {
        thread_ = std::thread([this, &hands] {
            try {
                watch_->run([&hands] { hands.device_input_seen(); });
            } catch (...) {
                // No watch: the playback plays on without giving way.
            }
        });
    } catch (...) {
    }
}

DeviceInputThread::~DeviceInputThread() {
    if (!thread_.joinable()) return;
    watch_->stop();
    thread_.join();
}

void PointerWatch::move_to(double x, double y) {
    if (gave_way()) return;
    pointer_.move_to(x, y);
}

void PointerWatch::press_key(const std::string& key) {
    note_own_key_press(key);
    pointer_.press_key(key);
}

void PointerWatch::release_key(const std::string& key) {
    pointer_.release_key(key);
    note_own_key_release(key);
}

}  // namespace kestrova
