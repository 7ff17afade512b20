#include "console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kestrova {
namespace {

std::mutex& console_mutex() {
    static std::mutex mutex;
    return mutex;
}

void write_line(std::FILE* stream, std::string_view text) {
    std::string line(text);
    line += '\n';
    std::lock_guard lock(console_mutex());
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

void console_line(std::string_view text) { write_line(stdout, text); }
void error_line(std::string_view text) { write_line(stderr, text); }

}  // namespace kestrova
