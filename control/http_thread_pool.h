#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova {

// The HTTP server's worker threads. A new connection goes to the thread that became idle
// most recently, so steady traffic keeps reusing the same few threads (their stacks and
// allocator caches stay warm and the rest of the pool stays untouched) instead of being
// spread over every thread in turn. When every thread is busy, jobs wait in arrival order.
// shutdown() lets running and waiting jobs finish, then joins every thread.
class HttpThreadPool final : public httplib::TaskQueue {
  public:
    explicit HttpThreadPool(std::size_t thread_count);
    HttpThreadPool(const HttpThreadPool&) = delete;
    HttpThreadPool& operator=(const HttpThreadPool&) = delete;
    ~HttpThreadPool() override;

    // A job handed in after shutdown() is not run.
    void enqueue(std::function<void()> job) override;
    void shutdown() override;

    std::size_t idle_thread_count() const;

  private:
    struct Worker {
        std::condition_variable wake;
        std::function<void()> job;
    };

    void work(Worker& worker);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<Worker*> idle_;  // the most recently idle at the back
    std::deque<std::function<void()>> waiting_jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kestrova
