#include "version_compare.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// Pieces are kept as digit strings without leading zeros, so that no size of number
// overflows: a longer string is a greater number, equal lengths compare as text.
std::vector<std::string_view> split_version(const std::string_view whole) {
    std::vector<std::string_view> pieces;
    std::string_view version = whole;
    for (;;) {
        const auto dot = version.find('.');
        std::string_view piece = version.substr(0, dot);
        if (piece.empty() ||
            !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw std::invalid_argument("not a whole number in version \"" + std::string(whole) +
                                        "\": \"" + std::string(piece) + "\"");
        while (piece.size() > 1 && piece.front() == '0') piece.remove_prefix(1);
        pieces.push_back(piece);
        if (dot == std::string_view::npos) return pieces;
        version.remove_prefix(dot + 1);
    }
}

int compare_whole_numbers(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

bool is_newer_version(std::string_view latest, std::string_view current) {
    const auto latest_pieces = split_version(latest);
    const auto current_pieces = split_version(current);
    const std::size_t shared = std::min(latest_pieces.size(), current_pieces.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const int order = compare_whole_numbers(latest_pieces[i], current_pieces[i]);
        if (order != 0) return order > 0;
    }
    return latest_pieces.size() > current_pieces.size();
}

}  // namespace kestrova
