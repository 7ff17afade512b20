#include "static_files.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "platform/utf8_path.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

bool has_parent_segment(std::string_view file_path) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = file_path.find('/', start);
        const std::string_view segment = file_path.substr(start, end - start);
        if (segment == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

bool lies_inside(const fs::path& file, const fs::path& folder) {
    const auto [folder_end, file_it] =
        std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return folder_end == folder.end() && file_it != file.end();
}

}  // namespace

std::optional<fs::path> resolve_static_file(const fs::path& static_dir,
                                            std::string_view file_path) {
    if (file_path.empty() || file_path.find('\0') != std::string_view::npos) return std::nullopt;
    if (file_path.find('\\') != std::string_view::npos || has_parent_segment(file_path))
        return std::nullopt;
    std::error_code error;
    const fs::path root = fs::canonical(static_dir, error);
    if (error) return std::nullopt;
    const fs::path file = fs::canonical(root / path_from_utf8(file_path).relative_path(), error);
    if (error || !lies_inside(file, root) || !fs::is_regular_file(file, error)) return std::nullopt;
    return file;
}

std::string content_type_for(const fs::path& file) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".woff2", "font/woff2"},
    };
    auto it = types.find(file.extension().string());
    return it != types.end() ? it->second : "application/octet-stream";
}

}  // namespace kestrova
