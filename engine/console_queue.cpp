#include "console_queue.h"

#include <algorithm>

namespace kestrova {

ConsoleQueue::ConsoleQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 2)) {}

void ConsoleQueue::set_capacity(std::size_t capacity) {
    std::lock_guard lock(mutex_);
    capacity_ = std::max<std::size_t>(capacity, 2);
}

std::string ConsoleQueue::dropped_line(std::size_t count) {
    return "(" + std::to_string(count) + (count == 1 ? " console line" : " console lines") +
           " dropped: the console was not taking output)";
}

void ConsoleQueue::push(Stream stream, std::string text) {
    std::lock_guard lock(mutex_);
    // A line after drops needs room for the count before it, or it is dropped too.
    const std::size_t needed = dropped_ > 0 ? 2 : 1;
    if (lines_.size() + needed > capacity_) {
        ++dropped_;
        return;
    }
    if (dropped_ > 0) {
        lines_.push_back({Stream::out, dropped_line(dropped_)});
        dropped_ = 0;
    }
    lines_.push_back({stream, std::move(text)});
    changed_.notify_all();
}

ConsoleQueue::Line ConsoleQueue::next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !lines_.empty() || dropped_ > 0; });
    in_flight_ = true;
    if (lines_.empty()) {
        Line count{Stream::out, dropped_line(dropped_)};
        dropped_ = 0;
        return count;
    }
    Line line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

void ConsoleQueue::written() {
    std::lock_guard lock(mutex_);
    in_flight_ = false;
    changed_.notify_all();
}

bool ConsoleQueue::wait_until_written(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return idle(); });
}

}  // namespace kestrova
