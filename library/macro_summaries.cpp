#include "macro_summaries.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/app_state.h"
#include "json_file.h"
#include "platform/file_reader.h"
#include "platform/utf8_path.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 3> SUMMARY_KEYS = {"name", "created", "stats"};

// File times tick more coarsely than they read (a few milliseconds on Linux, seconds on
// some file systems), so a file written again within one tick after it was read can keep
// its whole version. A summary is kept only when its file had been left alone this long
// before it was read; a newer one is read again at the next listing.
constexpr double SETTLED_FILE_AGE_S = 2.0;

struct KeptSummary {
    platform::FileVersion version;
    Json summary;
};

// Locked only to look up and store, never across reading or parsing a file.
struct SummaryStore {
    std::mutex mutex;
    std::unordered_map<std::string, KeptSummary> by_path;
};

SummaryStore& summary_store() {
    static SummaryStore store;
    return store;
}

bool settled_before(const platform::FileVersion& version, double read_at_s) {
    const auto settled_ns =
        static_cast<std::int64_t>((read_at_s - SETTLED_FILE_AGE_S) * 1'000'000'000.0);
    return version.modified_ns < settled_ns && version.changed_ns < settled_ns;
}

Json summary_of(Json&& data, const fs::path& path) {
    Json summary = Json::object();
    for (const std::string_view key : SUMMARY_KEYS) {
        auto member = data.is_object() ? data.find(key) : data.end();
        if (member == data.end())
            throw std::runtime_error(utf8_from_path(path) + " has no '" + std::string(key) + "'");
        summary[std::string(key)] = std::move(*member);
    }
    return summary;
}

}  // namespace

std::optional<Json> read_macro_summary(const fs::path& path) {
    SummaryStore& store = summary_store();
    const std::optional<platform::FileReader> file = platform::FileReader::open_if_present(path);
    if (!file) {
        std::lock_guard lock(store.mutex);
        store.by_path.erase(utf8_from_path(path));
        return std::nullopt;
    }
    {
        std::lock_guard lock(store.mutex);
        auto kept = store.by_path.find(utf8_from_path(path));
        if (kept != store.by_path.end() && kept->second.version == file->version())
            return kept->second.summary;
    }

    const double read_at_s = wall_clock_seconds();
    Json summary = summary_of(parse_json_members(file->read_all(), SUMMARY_KEYS), path);
    std::lock_guard lock(store.mutex);
    if (settled_before(file->version(), read_at_s))
        store.by_path.insert_or_assign(utf8_from_path(path), KeptSummary{file->version(), summary});
    else
        store.by_path.erase(utf8_from_path(path));
    return summary;
}

void forget_macro_summaries_except(const std::vector<fs::path>& listed) {
    std::unordered_set<std::string> keep;
    for (const fs::path& path : listed) keep.insert(utf8_from_path(path));
    SummaryStore& store = summary_store();
    std::lock_guard lock(store.mutex);
    std::erase_if(store.by_path, [&](const auto& entry) { return !keep.contains(entry.first); });
}

}  // namespace kestrova
