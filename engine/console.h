#pragma once

#include <chrono>
#include <string_view>

namespace kestrova {

// Whole console lines, never interleaved between threads, flushed at once so they show
// up immediately when standard output is a pipe. Failures to write are ignored.
//
// A caller never waits for the console: lines go through a bounded queue to one writer
// thread, so a console that stops taking output (a selection in a Windows console window,
// Ctrl-S in a terminal, a pipe nobody reads) holds up no hotkey, request, playback or exit.
// While it is blocked, lines beyond the queue's room are dropped and counted in one line.
void console_line(std::string_view text);
void error_line(std::string_view text);

// Waits until every line written so far is out, or the timeout passed; false then. For the
// ends of the process and for tests that read the console.
bool flush_console_lines(std::chrono::milliseconds timeout);

// How many lines may wait for the console before further ones are dropped; 0 restores the
// program's own room. For tests that read every line of a flood through a slow capture.
void set_console_queue_capacity(std::size_t lines);

}  // namespace kestrova
