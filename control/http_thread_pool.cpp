#include "http_thread_pool.h"

#include <exception>
#include <string>
#include <utility>

#include "engine/console.h"

namespace kestrova {
namespace {

void run_guarded(const std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& failure) {
        error_line(std::string("Error in HTTP worker: ") + failure.what());
    } catch (...) {
        error_line("Error in HTTP worker: unknown exception");
    }
}

}  // namespace

HttpThreadPool::HttpThreadPool(std::size_t thread_count) {
    workers_.reserve(thread_count);
    idle_.reserve(thread_count);
    threads_.reserve(thread_count);
    try {
        for (std::size_t i = 0; i < thread_count; ++i) {
            workers_.push_back(std::make_unique<Worker>());
            threads_.emplace_back([this, worker = workers_.back().get()] { work(*worker); });
        }
    } catch (...) {
        shutdown();
        throw;
    }
}

HttpThreadPool::~HttpThreadPool() {
    shutdown();
}

void HttpThreadPool::enqueue(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    if (idle_.empty()) {
        waiting_jobs_.push_back(std::move(job));
        return;
    }
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->job = std::move(job);
    lock.unlock();
    worker->wake.notify_one();
}

void HttpThreadPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        idle_.clear();
        for (const auto& worker : workers_) worker->wake.notify_one();
    }
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

std::size_t HttpThreadPool::idle_thread_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void HttpThreadPool::work(Worker& worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!worker.job && !waiting_jobs_.empty()) {
            worker.job = std::move(waiting_jobs_.front());
            waiting_jobs_.pop_front();
        }
        if (!worker.job) {
            if (stopping_) return;
            idle_.push_back(&worker);
            worker.wake.wait(lock, [&] { return worker.job || stopping_; });
            continue;
        }
        std::function<void()> job = std::exchange(worker.job, nullptr);
        lock.unlock();
        run_guarded(job);
        job = nullptr;  // whatever the job holds is released outside the lock
        lock.lock();
    }
}

}  // namespace kestrova
