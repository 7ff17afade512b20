#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kestrova::bench {

// The real program started as a child, its console going to a log file so that a long run
// never blocks on a full pipe. Killed when the object goes.
class ProgramProcess {
  public:
    // `environment` entries replace or add variables; nullopt removes one.
    ProgramProcess(const std::string& binary,
                   const std::map<std::string, std::optional<std::string>>& environment,
                   const std::filesystem::path& log_file);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();

  private:
    pid_t pid_ = -1;
};

// Resident memory of a process (VmRSS), in KiB; -1 when it cannot be read.
long resident_kib(pid_t pid);

// Threads of a process that have switched context more than `switches` times: the
// threads that have done some work, as against those started and left waiting.
int busy_thread_count(pid_t pid, long switches);

// CPU time a process has used so far (utime + stime of /proc/<pid>/stat), in seconds.
double cpu_seconds(pid_t pid);

// True once GET `path` on 127.0.0.1:`port` answers 200 within `timeout`.
bool wait_for_http(int port, const std::string& path, std::chrono::milliseconds timeout);

// A fresh folder under /tmp with a private runtime folder inside; removed with the object.
class TemporaryHome {
  public:
    explicit TemporaryHome(const std::string& prefix);
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path runtime_dir() const { return path_ / "runtime"; }
    std::filesystem::path macros_dir() const { return path_ / ".kestrova" / "saved_macros"; }

  private:
    std::filesystem::path path_;
};

}  // namespace kestrova::bench
