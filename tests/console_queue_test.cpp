// The console's queue: bounded, lines in order and whole, drops counted in one line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/console_queue.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using Stream = ConsoleQueue::Stream;

// Takes `count` lines as the writer would, each marked written.
std::vector<std::string> take(ConsoleQueue& queue, size_t count) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        lines.push_back(queue.next().text);
        queue.written();
    }
    return lines;
}

TEST(ConsoleQueue, KeepsOrderAndStreams) {
    ConsoleQueue queue(8);
    queue.push(Stream::out, "one");
    queue.push(Stream::err, "two");
    queue.push(Stream::out, "three");
    EXPECT_EQ(queue.next().stream, Stream::out);
    queue.written();
    const ConsoleQueue::Line second = queue.next();
    queue.written();
    EXPECT_EQ(second.stream, Stream::err);
    EXPECT_EQ(second.text, "two");
    EXPECT_EQ(take(queue, 1), std::vector<std::string>{"three"});
    EXPECT_TRUE(queue.wait_until_written(std::chrono::steady_clock::now()));
}

// A writer that takes nothing (a blocked console): the queue holds its capacity, the rest is
// counted, and the count comes out as one line where the dropped lines would have been.
TEST(ConsoleQueue, FullQueueDropsAndReportsTheCountInOneLine) {
    ConsoleQueue queue(4);
    for (const char* text : {"a", "b", "c", "d", "e", "f", "g"}) queue.push(Stream::out, text);
    EXPECT_FALSE(queue.wait_until_written(std::chrono::steady_clock::now() + 1ms));

    EXPECT_EQ(take(queue, 1), std::vector<std::string>{"a"});
    queue.push(Stream::out, "h");  // one free place: no room for the count before it
    EXPECT_EQ(take(queue, 1), std::vector<std::string>{"b"});
    queue.push(Stream::err, "i");
    EXPECT_EQ(take(queue, 4),
              (std::vector<std::string>{"c", "d", ConsoleQueue::dropped_line(4), "i"}));
    EXPECT_TRUE(queue.wait_until_written(std::chrono::steady_clock::now()));
}

// Drops with nothing after them are still reported once the console takes output again.
TEST(ConsoleQueue, CountComesOutWhenNothingFollowsTheDrops) {
    ConsoleQueue queue(2);
    for (const char* text : {"a", "b", "c"}) queue.push(Stream::out, text);
    EXPECT_EQ(take(queue, 3), (std::vector<std::string>{"a", "b", ConsoleQueue::dropped_line(1)}));
    EXPECT_EQ(ConsoleQueue::dropped_line(1),
              "(1 console line dropped: the console was not taking output)");
    EXPECT_TRUE(queue.wait_until_written(std::chrono::steady_clock::now()));
}

// The flush waits for the line the writer is still writing, not just for an empty queue.
TEST(ConsoleQueue, WrittenMeansTheLineInFlightIsOutToo) {
    ConsoleQueue queue(4);
    queue.push(Stream::out, "slow");
    EXPECT_EQ(queue.next().text, "slow");
    EXPECT_FALSE(queue.wait_until_written(std::chrono::steady_clock::now() + 1ms));
    std::thread writer([&] { queue.written(); });
    EXPECT_TRUE(queue.wait_until_written(std::chrono::steady_clock::now() + 10s));
    writer.join();
}

}  // namespace
}  // namespace kestrova
