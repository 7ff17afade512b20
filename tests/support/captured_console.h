#pragma once

// gtest's capture of standard output and error for code that writes through console_line and
// error_line: those lines reach the streams from the console's writer thread, so each side
// waits until the lines written so far are out. Lines from before the capture stay out of it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/console.h"

namespace kestrova {

inline void capture_console_stdout() {
    EXPECT_TRUE(flush_console_lines(std::chrono::seconds(10)));
    ::testing::internal::CaptureStdout();
}

inline std::string captured_console_stdout() {
    EXPECT_TRUE(flush_console_lines(std::chrono::seconds(10)));
    return ::testing::internal::GetCapturedStdout();
}

inline void capture_console_stderr() {
    EXPECT_TRUE(flush_console_lines(std::chrono::seconds(10)));
    ::testing::internal::CaptureStderr();
}

inline std::string captured_console_stderr() {
    EXPECT_TRUE(flush_console_lines(std::chrono::seconds(10)));
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace kestrova
