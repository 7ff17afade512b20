#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::testing {

// A program started for a black-box test, with its standard output and error captured.
class ChildProcess {
  public:
    // How the program's standard output is taken: read by this object, or a pipe that is
    // full before the program starts and that nobody reads (a console that takes no output:
    // every write to it blocks).
    enum class Stdout { captured, blocked };

    // `environment` entries replace or add variables; a value of nullopt removes one.
    // `arguments` follow the program's name.
    ChildProcess(const std::string& program,
                 const std::map<std::string, std::optional<std::string>>& environment,
                 const std::vector<std::string>& arguments = {},
                 Stdout stdout_mode = Stdout::captured);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads standard output until a line containing `text` arrives; false on time-out or
    // end of output.
    bool wait_for_stdout_line(const std::string& text, std::chrono::milliseconds timeout);
    bool wait_for_stderr_text(const std::string& text, std::chrono::milliseconds timeout);
    // Reads whatever the program writes for `duration`, so that a chatty program never
    // blocks on a full pipe while a test does other things.
    void drain_output(std::chrono::milliseconds duration);
    // Reads until the program and everything it started have closed both outputs, so that
    // the lines and text above are all it ever wrote; false on time-out.
    bool wait_for_end_of_output(std::chrono::milliseconds timeout);
    const std::vector<std::string>& stdout_lines() const { return stdout_lines_; }
    const std::string& stderr_text() const { return stderr_text_; }

    void send_signal(int signal);
    // The exit status, or nullopt when the process did not exit normally in time.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    bool running();
    pid_t pid() const { return pid_; }

  private:
    void read_available(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    int blocked_stdout_fd_ = -1;  // the full pipe's read end, kept open and never read
    std::string stdout_partial_;
    std::vector<std::string> stdout_lines_;
    std::string stderr_text_;
    bool stdout_closed_ = false;
    bool stderr_closed_ = false;
    std::optional<int> exit_status_;
};

}  // namespace kestrova::testing
