#include "fake_hands.h"

#include <algorithm>

namespace kestrova::platform::fake {
namespace {

class FakeWatch final : public DeviceInputWatch {
  public:
    template <typename Shared>
    explicit FakeWatch(std::shared_ptr<Shared> shared)
        : register_([shared](const std::function<void()>* callback, bool add) {
              std::lock_guard lock(shared->mutex);
              auto& running = shared->running;
              if (add)
                  running.push_back(callback);
              else
                  running.erase(std::remove(running.begin(), running.end(), callback),
                                running.end());
              shared->changed.notify_all();
          }) {}

    void run(const std::function<void()>& on_device_input) override {
        register_(&on_device_input, true);
        {
            std::unique_lock lock(mutex_);
            stopped_changed_.wait(lock, [this] { return stopped_; });
        }
        register_(&on_device_input, false);
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        stopped_changed_.notify_all();
    }

  private:
    std::function<void(const std::function<void()>*, bool)> register_;
    std::mutex mutex_;
    std::condition_variable stopped_changed_;
    bool stopped_ = false;
};

}  // namespace

FakeHands::FakeHands() : shared_(std::make_shared<Shared>()) {}

std::unique_ptr<DeviceInputWatch> FakeHands::new_watch() {
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->made;
    }
    return std::make_unique<FakeWatch>(shared_);
}

bool FakeHands::touch(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->changed.wait_for(lock, timeout, [this] { return !shared_->running.empty(); }))
        return false;
    for (const std::function<void()>* callback : shared_->running) (*callback)();
    return true;
}

int FakeHands::watches_made() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->made;
}

int FakeHands::watches_running() const {
    std::lock_guard lock(shared_->mutex);
    return static_cast<int>(shared_->running.size());
}

}  // namespace kestrova::platform::fake
