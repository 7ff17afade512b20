#pragma once

#include <cstdint>
#include <mutex>

#include "engine/app_state.h"

namespace kestrova {

// A file that mirrors part of the state. Changes are numbered under the state lock, in the
// order they happened; writes run one at a time under a lock of their own (the state lock is
// never held across file I/O) and each writes the newest value unless the file already holds
// it, so a write that lost the race to a later change never puts an older value back.
class NewestStateFile {
  public:
    // Called with the state lock held, for every change of the mirrored value.
    void note_change() { ++changes_; }

    // `read(state)` takes the value under the state lock; `write(value)` writes it and throws
    // when it fails (the next change's write then tries again with the newest value).
    template <class Read, class Write>
    void write_newest(const Read& read, const Write& write) {
        std::lock_guard write_lock(write_mutex_);
        std::uint64_t change = 0;
        auto newest = [&] {
            AppState& state = app_state();
            std::lock_guard lock(state.mutex);
            change = changes_;
            return read(state);
        }();
        if (change == written_change_) return;
        write(newest);
        written_change_ = change;
    }

  private:
    std::mutex write_mutex_;
    std::uint64_t changes_ = 0;         // guarded by the state mutex
    std::uint64_t written_change_ = 0;  // guarded by write_mutex_
};

}  // namespace kestrova
