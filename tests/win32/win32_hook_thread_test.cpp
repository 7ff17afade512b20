// The low-level hooks' own thread: time-critical, so that a loaded machine does not keep the
// hook procedure past the system's time-out, after which Windows removes the hook without a
// word.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/win32/win32_hook_thread.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

bool want_nothing(WPARAM, LPARAM, int&) {
    return false;
}

TEST(Win32HookThread, RunsAtTimeCriticalPriority) {
    platform::win32::HookThread<int> hook(WH_MOUSE_LL, want_nothing);
    EXPECT_EQ(hook.hook_thread_priority(), THREAD_PRIORITY_ERROR_RETURN);
    std::thread runner([&hook] {
        try {
            hook.run([](const int&) {});
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (hook.hook_thread_priority() == THREAD_PRIORITY_ERROR_RETURN &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(hook.hook_thread_priority(), THREAD_PRIORITY_TIME_CRITICAL);
    // The thread that hands the events on keeps its own priority.
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    hook.stop();
    runner.join();
}

}  // namespace
}  // namespace kestrova
