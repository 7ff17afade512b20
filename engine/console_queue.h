#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace kestrova {

// The console lines waiting for the console's one writer. Adding never waits for the
// writer: when `capacity` lines are waiting, new lines are dropped and counted, and the
// count comes out as one line of its own where the dropped lines would have been (before the
// next line that fits, or when the writer has nothing else left). Lines leave in the order
// they came.
class ConsoleQueue {
  public:
    enum class Stream { out, err };
    struct Line {
        Stream stream = Stream::out;
        std::string text;
    };

    explicit ConsoleQueue(std::size_t capacity);

    void push(Stream stream, std::string text);

    // The writer's side: waits for the next line and marks it in flight until `written`.
    Line next();
    void written();

    // Waits until every line added so far was written; false when `deadline` came first.
    bool wait_until_written(std::chrono::steady_clock::time_point deadline);

    // Lines beyond the new room are not dropped at once, only further ones.
    void set_capacity(std::size_t capacity);

    static std::string dropped_line(std::size_t count);

  private:
    bool idle() const { return lines_.empty() && dropped_ == 0 && !in_flight_; }

    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Line> lines_;
    std::size_t dropped_ = 0;
    bool in_flight_ = false;
};

}  // namespace kestrova
