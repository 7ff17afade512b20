#include "control/http_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

// Holds jobs until opened.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        opened_cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_cv_;
    bool open_ = false;
};

// True once `idle_count` threads are idle; false when that does not happen within 30 s.
bool wait_until_idle(const HttpThreadPool& pool, std::size_t idle_count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool.idle_thread_count() != idle_count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

std::thread::id run_one(HttpThreadPool& pool) {
    std::promise<std::thread::id> ran_on;
    pool.enqueue([&] { ran_on.set_value(std::this_thread::get_id()); });
    return ran_on.get_future().get();
}

TEST(HttpThreadPoolTest, SequentialJobsAllRunOnTheSameThread) {
    HttpThreadPool pool(8);
    ASSERT_TRUE(wait_until_idle(pool, 8));
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 20; ++i) {
        threads.push_back(run_one(pool));
        ASSERT_TRUE(wait_until_idle(pool, 8));
    }
    for (const std::thread::id& thread : threads) EXPECT_EQ(thread, threads.front());
}

TEST(HttpThreadPoolTest, TheMostRecentlyIdleThreadTakesTheNextJob) {
    HttpThreadPool pool(4);
    ASSERT_TRUE(wait_until_idle(pool, 4));
    Gate first_gate, second_gate;
    std::promise<std::thread::id> first_thread, second_thread;
    pool.enqueue([&] {
        first_thread.set_value(std::this_thread::get_id());
        first_gate.wait();
    });
    pool.enqueue([&] {
        second_thread.set_value(std::this_thread::get_id());
        second_gate.wait();
    });
    const std::thread::id first = first_thread.get_future().get();
    const std::thread::id second = second_thread.get_future().get();
    ASSERT_NE(first, second);

    second_gate.open();
    ASSERT_TRUE(wait_until_idle(pool, 3));
    first_gate.open();
    ASSERT_TRUE(wait_until_idle(pool, 4));
    EXPECT_EQ(run_one(pool), first);
    ASSERT_TRUE(wait_until_idle(pool, 4));
    EXPECT_EQ(run_one(pool), first);
}

TEST(HttpThreadPoolTest, JobsWaitWhileEveryThreadIsBusyAndRunInArrivalOrder) {
    HttpThreadPool pool(1);
    Gate gate;
    std::atomic<bool> busy{false};
    pool.enqueue([&] {
        busy = true;
        gate.wait();
    });
    while (!busy) std::this_thread::yield();

    std::mutex order_mutex;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        pool.enqueue([&, i] {
            std::lock_guard lock(order_mutex);
            order.push_back(i);
        });
    }
    {
        std::lock_guard lock(order_mutex);
        EXPECT_TRUE(order.empty());
    }
    gate.open();
    pool.shutdown();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(HttpThreadPoolTest, ShutdownFinishesRunningAndWaitingJobsThenJoins) {
    std::atomic<int> finished{0};
    Gate gate;
    {
        HttpThreadPool pool(3);
        for (int i = 0; i < 12; ++i) {
            pool.enqueue([&] {
                gate.wait();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++finished;
            });
        }
        std::thread opener([&] { gate.open(); });
        pool.shutdown();
        EXPECT_EQ(finished, 12);
        opener.join();

        bool ran_after_shutdown = false;
        pool.enqueue([&] { ran_after_shutdown = true; });
        pool.shutdown();
        EXPECT_FALSE(ran_after_shutdown);
    }
    {
        HttpThreadPool pool(2);
        pool.enqueue([&] { ++finished; });
    }  // the destructor shuts down too
    EXPECT_EQ(finished, 13);
}

TEST(HttpThreadPoolTest, AThrowingJobLeavesItsThreadWorking) {
    HttpThreadPool pool(1);
    std::thread::id thrown_on, ran_on;
    pool.enqueue([&] {
        thrown_on = std::this_thread::get_id();
        throw std::runtime_error("job failed");
    });
    pool.enqueue([&] { throw 42; });
    pool.enqueue([&] { ran_on = std::this_thread::get_id(); });
    pool.shutdown();
    EXPECT_NE(ran_on, std::thread::id());
    EXPECT_EQ(ran_on, thrown_on);
}

}  // namespace
}  // namespace kestrova
