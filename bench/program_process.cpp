/*
 * Starts a program as a child process with its console sent to a log file and its environment
 * adjusted, and kills and reaps it when the ProgramProcess object goes. It also reads figures
 * about a running process from Linux /proc (resident memory, per-thread context switches, CPU
 * time) and polls an HTTP path until it answers 200. TemporaryHome creates a fresh folder with a
 * private runtime folder inside and removes the whole folder when the object goes.
 */
#include "program_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/http_client.h"

namespace kestrova::bench {

namespace fs = std::filesystem;

ProgramProcess::ProgramProcess(const std::string& binary,
                               const std::map<std::string, std::optional<std::string>>& environment,
                               const fs::path& log_file) {
    // O_CLOEXEC keeps this descriptor out of the executed program; the dup2 copies on 1 and 2 do
    // not carry the flag, so they survive exec.
    const int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) throw std::runtime_error("cannot open " + log_file.string());
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(log, 1);
        dup2(log, 2);
        // stdin comes from /dev/null, so the program never reads the bench's terminal; if the open
        // fails, stdin stays inherited.
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // These calls run only in the forked child, so the bench's own environment is left
        // unchanged.
        for (const auto& [name, value] : environment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // The program gets only its path as argv[0]. Exit status 127 in the child marks a failed
        // exec.
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy is no longer needed; the child writes through its own descriptors 1 and 2.
    close(log);
}

ProgramProcess::~ProgramProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Reaping after SIGKILL leaves no zombie behind.
    waitpid(pid_, nullptr, 0);
}

bool ProgramProcess::running() {
    // With WNOHANG, waitpid returns 0 only while the child is alive and not yet reaped.
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Adds the voluntary and nonvoluntary ctxt_switches lines of each thread. With switches = -1 every
// thread counts, so the result is the thread count.
int busy_thread_count(pid_t pid, long switches) {
    int busy = 0;
    std::error_code error;
    // The error_code form does not throw: if the process is gone, the loop is empty and the result
    // is 0.
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stol(line.substr(line.find(':') + 1));
        busy += total > switches;
    }
    return busy;
}

double cpu_seconds(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it are plain numbers.
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(text.substr(name_end + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;) values.push_back(field);
    // Fields 14 and 15 of the file (utime, stime) are 12 and 13 after the name.
    if (values.size() < 13) return -1;
    const double ticks = std::stod(values[11]) + std::stod(values[12]);
    // utime and stime are in clock ticks; dividing by ticks per second gives seconds.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool wait_for_http(int port, const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The one-second per-request timeout keeps a hung attempt from overrunning the deadline by
    // much.
    testing::HttpClient client("localhost", port, std::chrono::seconds(1));
    while (std::chrono::steady_clock::now() < deadline) {
        // Transport failures and any other status simply retry after 100 ms.
        if (auto answer = client.get(path); answer && answer->status == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TemporaryHome::TemporaryHome(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in the string's own buffer and creates the folder, readable only
    // by its owner.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::create_directories(runtime_dir());
    // owner_all (0700) leaves the runtime folder private to its owner.
    fs::permissions(runtime_dir(), fs::perms::owner_all);
}

TemporaryHome::~TemporaryHome() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(path_, ignored);
}

}  // namespace kestrova::bench
