// The exit signals are blocked in every thread and taken with sigwait on one thread of their
// own: no handler runs in the middle of another thread's work, and no call elsewhere in the
// program is interrupted by them.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/exit_requests.h"

namespace kestrova::platform {
namespace {

sigset_t exit_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

void end_at_once(int) {
    _exit(0);
}

}  // namespace

void route_exit_requests_to(ExitRequestHandler end_process) {
    // A shell starts background jobs with interrupts ignored, and an ignored signal never
    // reaches sigwait; Ctrl-C has always ended this program. A hang-up or terminate that the
    // parent chose to ignore (nohup) stays ignored.
    signal(SIGINT, SIG_DFL);
    const sigset_t signals = exit_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread([signals, end_process] {
            int received = 0;
            while (sigwait(&signals, &received) != 0) {
            }
            end_process();
        }).detach();
    } catch (...) {
        // No thread to do the work: an interrupt ends the program at once, as it always did.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        signal(SIGINT, end_at_once);
    }
}

}  // namespace kestrova::platform
