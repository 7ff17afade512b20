#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/browser.h"

extern char** environ;

namespace kestrova::platform {
namespace {

const char* browser_command() {
    const char* chosen = std::getenv("KESTROVA_BROWSER");
    return chosen != nullptr && *chosen != '\0' ? chosen : "xdg-open";
}

// The opener may run as long as the browser does; it is reaped on a thread of its own so
// that no caller waits and no zombie stays behind.
void reap_in_background(pid_t child) {
    std::thread([child] {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

bool open_in_browser(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // No shell, no terminal input, none of this program's sockets or files (the listening
    // socket must not outlive the program in a browser), and its own session so that a
    // Ctrl-C meant for this program does not reach the browser.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // This program blocks its exit signals in every thread; the opener starts with none blocked.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    const std::string program = browser_command();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
    pid_t child = -1;
    const int failure = posix_spawnp(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) return false;
    try {
        reap_in_background(child);
    } catch (...) {
        // Without a thread the child stays a zombie until the program ends; it still ran.
    }
    return true;
}

}  // namespace kestrova::platform
