#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace kestrova::testing {
namespace {

// Shrinks the pipe to its smallest size and writes to it until it takes no more, leaving the
// write end blocking again, so the next write to it waits for ever.
void fill_pipe(int write_end) {
    fcntl(write_end, F_SETPIPE_SZ, 4096);
    const int flags = fcntl(write_end, F_GETFL);
    fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
    const char page[4096] = {};
    while (write(write_end, page, sizeof page) > 0) {
    }
    const char byte = 0;
    while (write(write_end, &byte, 1) > 0) {
    }
    fcntl(write_end, F_SETFL, flags);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::vector<std::string>& arguments, Stdout stdout_mode) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (stdout_mode == Stdout::blocked) fill_pipe(out[1]);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The program starts with the signals a fresh session gives it, whatever the test
        // runner ignores or blocks (nohup, a CI runner).
        for (int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const auto& [name, value] : environment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    stderr_fd_ = err[0];
    if (stdout_mode == Stdout::blocked) {
        blocked_stdout_fd_ = out[0];
        stdout_closed_ = true;
    } else {
        stdout_fd_ = out[0];
    }
}

ChildProcess::~ChildProcess() {
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdout_fd_ >= 0) close(stdout_fd_);
    if (stderr_fd_ >= 0) close(stderr_fd_);
    if (blocked_stdout_fd_ >= 0) close(blocked_stdout_fd_);
}

void ChildProcess::read_available(std::chrono::milliseconds timeout) {
    // A negative descriptor leaves an output that reached its end out of the poll.
    pollfd fds[2] = {{stdout_closed_ ? -1 : stdout_fd_, POLLIN, 0},
                     {stderr_closed_ ? -1 : stderr_fd_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return;
    char buffer[4096];
    if (fds[0].revents & (POLLIN | POLLHUP)) {
        ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
        if (n == 0) stdout_closed_ = true;
        if (n > 0) {
            stdout_partial_.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = stdout_partial_.find('\n')) != std::string::npos) {
                stdout_lines_.push_back(stdout_partial_.substr(0, end));
                stdout_partial_.erase(0, end + 1);
            }
        }
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
        ssize_t n = read(stderr_fd_, buffer, sizeof buffer);
        if (n == 0) stderr_closed_ = true;
        if (n > 0) stderr_text_.append(buffer, static_cast<size_t>(n));
    }
}

bool ChildProcess::wait_for_end_of_output(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stdout_closed_ || !stderr_closed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        read_available(std::min(left, std::chrono::milliseconds(100)));
    }
    return true;
}

bool ChildProcess::wait_for_stdout_line(const std::string& text,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t checked = 0;
    for (;;) {
        for (; checked < stdout_lines_.size(); ++checked)
            if (stdout_lines_[checked].find(text) != std::string::npos) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        read_available(std::min(left, std::chrono::milliseconds(100)));
    }
}

bool ChildProcess::wait_for_stderr_text(const std::string& text,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (stderr_text_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        read_available(std::min(left, std::chrono::milliseconds(100)));
    }
    return true;
}

void ChildProcess::drain_output(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        read_available(left);
    }
}

void ChildProcess::send_signal(int signal) {
    kill(pid_, signal);
}

bool ChildProcess::running() {
    if (exit_status_ || pid_ <= 0) return false;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        read_available(std::chrono::milliseconds(20));
    }
    return exit_status_;
}

}  // namespace kestrova::testing
