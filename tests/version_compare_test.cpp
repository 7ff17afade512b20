#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/version_compare.h"

namespace kestrova {
namespace {

struct VersionCase {
    const char* latest;
    const char* current;
    bool newer;
};

TEST(VersionCompare, FirstDifferingPieceDecidesAndLongerWinsATie) {
    const VersionCase cases[] = {
        {"1.1.1", "1.1.1", false},
        {"1.1.2", "1.1.1", true},    // greater third piece
        {"1.2", "1.1.1", true},      // greater second piece, shorter
        {"1.1.1.0", "1.1.1", true},  // the same pieces and one more
        {"1.1.0", "1.1.1", false},   // smaller where they first differ
        {"1.0.9", "1.1.1", false},
        {"0.9.9.9", "1.1.1", false},
        {"2", "1.1.1", true},
        {"1.1", "1.1.1", false},
        {"1.1.10", "1.1.9", true},   // numbers, not text
        {"1.01.1", "1.1.1", false},  // leading zeros do not count
        {"1.1.100000000000000000000000000", "1.1.99999999999999999999999999", true},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(is_newer_version(c.latest, c.current), c.newer)
            << c.latest << " against " << c.current;
}

TEST(VersionCompare, PieceThatIsNoWholeNumberIsAnError) {
    for (const char* latest : {"1.2.0-beta", "1.2.x", "", "1..2", "1.2.", " 1.2", "-1.2", "+1"})
        EXPECT_THROW(is_newer_version(latest, "1.1.1"), std::invalid_argument) << latest;
}

}  // namespace
}  // namespace kestrova
