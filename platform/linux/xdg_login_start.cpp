#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/login_start.h"
#include "platform/system_paths.h"
#include "xdg_autostart_entry.h"

namespace kestrova::platform {
namespace {

namespace fs = std::filesystem;

fs::path autostart_entry_file() {
    return xdg::autostart_folder(environment_value, home_folder()) / "kestrova.desktop";
}

[[noreturn]] void refuse(const std::string& what, const fs::path& path, std::error_code error) {
    throw std::runtime_error(what + " " + path.string() + ": " + error.message());
}

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Writes a temporary file beside the entry and renames it over the entry, so a session that
// reads the folder meanwhile sees the old entry or the new one, never half of one.
void write_entry(const fs::path& entry, const std::string& text) {
    std::error_code error;
    fs::create_directories(entry.parent_path(), error);
    if (error) refuse("cannot create", entry.parent_path(), error);
    const fs::path temporary = entry.parent_path() / (entry.filename().string() + ".new");
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) refuse("cannot create", temporary, last_error());
        file << text;
        if (!file.flush()) {
            const std::error_code write_error = last_error();
            fs::remove(temporary, error);
            refuse("cannot write", temporary, write_error);
        }
    }
    fs::rename(temporary, entry, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        refuse("cannot write", entry, error);
    }
}

}  // namespace

bool starts_at_login() {
    const fs::path entry = autostart_entry_file();
    std::error_code error;
    if (!fs::is_regular_file(entry, error)) return false;
    std::ifstream file(entry, std::ios::binary);
    if (!file) return false;
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    return !file.bad() && xdg::entry_is_enabled(text);
}

void set_start_at_login(bool enabled) {
    const fs::path entry = autostart_entry_file();
    if (enabled) {
        const fs::path program = program_file();
        if (program.empty()) throw std::runtime_error("cannot tell where this program is");
        write_entry(entry, xdg::autostart_entry_text(program));
        return;
    }
    std::error_code error;
    fs::remove(entry, error);
    if (error) refuse("cannot remove", entry, error);
}

}  // namespace kestrova::platform
