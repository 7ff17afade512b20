#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "console_queue.h"

namespace kestrova {
namespace {

using Stream = ConsoleQueue::Stream;

// Lines are short: a few hundred kilobytes at most, and room for any burst a console that
// takes output keeps up with.
constexpr std::size_t QUEUE_CAPACITY = 4096;
// What a normal exit gives the console to take the last lines.
constexpr std::chrono::milliseconds EXIT_FLUSH_TIMEOUT{300};

void write_line(const ConsoleQueue::Line& line) {
    std::FILE* stream = line.stream == Stream::err ? stderr : stdout;
    std::string text = line.text;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

[[noreturn]] void run_writer(ConsoleQueue& queue) {
    for (;;) {
        const ConsoleQueue::Line line = queue.next();
        write_line(line);
        queue.written();
    }
}

struct Console {
    ConsoleQueue queue{QUEUE_CAPACITY};
    bool has_writer = false;
    std::mutex direct_mutex;  // only when no writer thread could be started
};

// Never destroyed: the writer runs until the process ends, and lines may come from threads
// that outlive the exit-time destructors.
Console& console() {
    static Console* const instance = [] {
        auto* created = new Console;
        try {
            std::thread([created] { run_writer(created->queue); }).detach();
            created->has_writer = true;
            std::atexit([] { flush_console_lines(EXIT_FLUSH_TIMEOUT); });
        } catch (...) {
        }
        return created;
    }();
    return *instance;
}

void add_line(Stream stream, std::string_view text) {
    try {
        Console& c = console();
        if (c.has_writer) {
            c.queue.push(stream, std::string(text));
            return;
        }
        std::lock_guard lock(c.direct_mutex);
        write_line({stream, std::string(text)});
    } catch (...) {
        // A line that cannot be kept (no memory) is lost, as a failed write would be.
    }
}

}  // namespace

void console_line(std::string_view text) {
    add_line(Stream::out, text);
}
void error_line(std::string_view text) {
    add_line(Stream::err, text);
}

void set_console_queue_capacity(std::size_t lines) {
    console().queue.set_capacity(lines == 0 ? QUEUE_CAPACITY : lines);
}

bool flush_console_lines(std::chrono::milliseconds timeout) {
    try {
        return console().queue.wait_until_written(std::chrono::steady_clock::now() + timeout);
    } catch (...) {
        return false;
    }
}

}  // namespace kestrova
