#include "own_keys.h"

#include <chrono>
#include <map>
#include <mutex>

namespace kestrova {
namespace {

using Clock = std::chrono::steady_clock;

// How far behind the keyboard hook may run and still have its events taken for the
// playback's: generous, since a person pressing the same key within it is rare.
constexpr auto HOOK_DELAY = std::chrono::seconds(2);

struct OwnKey {
    bool held = false;
    Clock::time_point last_sent;
};

struct OwnKeys {
    std::mutex mutex;
    std::map<std::string, OwnKey> by_name;

    // The caller holds the mutex.
    void forget_old(Clock::time_point now) {
        std::erase_if(by_name, [now](const auto& entry) {
            return !entry.second.held && now - entry.second.last_sent > HOOK_DELAY;
        });
    }
};

OwnKeys& own_keys() {
    static OwnKeys* const instance = new OwnKeys;  // hooks may run on at the process's exit
    return *instance;
}

void note(const std::string& key, bool held) {
    try {
        OwnKeys& keys = own_keys();
        std::lock_guard lock(keys.mutex);
        const Clock::time_point now = Clock::now();
        keys.forget_old(now);
        keys.by_name[key] = {held, now};
    } catch (...) {
    }
}

}  // namespace

void note_own_key_press(const std::string& key) {
    note(key, true);
}

void note_own_key_release(const std::string& key) {
    note(key, false);
}

bool is_own_key_press(const std::string& key) {
    OwnKeys& keys = own_keys();
    std::lock_guard lock(keys.mutex);
    keys.forget_old(Clock::now());
    return keys.by_name.contains(key);
}

bool is_own_key_release(const std::string& key) {
    OwnKeys& keys = own_keys();
    std::lock_guard lock(keys.mutex);
    keys.forget_old(Clock::now());
    const auto found = keys.by_name.find(key);
    if (found == keys.by_name.end()) return false;
    if (!found->second.held) keys.by_name.erase(found);
    return true;
}

}  // namespace kestrova
