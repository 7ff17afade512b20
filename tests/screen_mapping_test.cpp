// Mapping a macro's points from the screen it was recorded on to the one it plays on, and the
// screen's form in files and the status record.
#include <gtest/gtest.h>

#include "engine/screen_mapping.h"

namespace kestrova {
namespace {

using platform::ScreenBox;
using Json = nlohmann::ordered_json;

struct MappingCase {
    const char* name;
    Point recorded_point;
    ScreenBox recorded;
    ScreenBox current;
    Point expected;
};

TEST(ScreenMapping, PointsKeepTheirPlaceInProportion) {
    const MappingCase cases[] = {
        {"centre, 1080p to 720p", {960, 540}, {0, 0, 1920, 1080}, {0, 0, 1280, 720}, {640, 360}},
        {"far corner",
         {1919, 1079},
         {0, 0, 1920, 1080},
         {0, 0, 1280, 720},
         {1919 * 2 / 3.0, 1079 * 2 / 3.0}},
        {"origin", {0, 0}, {0, 0, 1920, 1080}, {0, 0, 1280, 720}, {0, 0}},
        {"smaller to larger", {100, 50}, {0, 0, 800, 600}, {0, 0, 1600, 1200}, {200, 100}},
        {"other aspect", {400, 300}, {0, 0, 800, 600}, {0, 0, 1600, 900}, {800, 450}},
        {"off the recorded screen stays off",
         {-10, 700},
         {0, 0, 800, 600},
         {0, 0, 1600, 1200},
         {-20, 1400}},
        // A desktop with a monitor left of the primary to one without it.
        {"negative origin", {-1920, 0}, {-1920, 0, 3840, 1080}, {0, 0, 1920, 1080}, {0, 0}},
        {"primary of a wide desktop",
         {0, 540},
         {-1920, 0, 3840, 1080},
         {0, 0, 1920, 1080},
         {960, 540}},
        {"to a desktop above the primary",
         {0, 0},
         {0, 0, 1920, 1080},
         {0, -1080, 1920, 2160},
         {0, -1080}},
        {"recorded box without area", {5, 6}, {0, 0, 0, 1080}, {0, 0, 1280, 720}, {5, 6}},
    };
    for (const MappingCase& c : cases) {
        const Point mapped = map_to_screen(c.recorded_point, c.recorded, c.current);
        EXPECT_NEAR(mapped.x, c.expected.x, 1e-9) << c.name;
        EXPECT_NEAR(mapped.y, c.expected.y, 1e-9) << c.name;
    }
}

TEST(ScreenMapping, BoxesRoundTripAndOnlyAnOffsetOriginIsWritten) {
    EXPECT_EQ(screen_box_json({0, 0, 1920, 1080}).dump(), R"({"width":1920,"height":1080})");
    EXPECT_EQ(screen_box_json({-1920, -200, 3840, 1280}).dump(),
              R"({"width":3840,"height":1280,"left":-1920,"top":-200})");
    for (const ScreenBox box : {ScreenBox{0, 0, 1280, 720}, ScreenBox{-1920, -200, 3840, 1280},
                                ScreenBox{0, -1080, 1920, 2160}})
        EXPECT_EQ(screen_box_from_json(screen_box_json(box)), box);
}

TEST(ScreenMapping, AScreenThatCannotBeReadIsUnknown) {
    const char* unreadable[] = {
        R"(null)",
        R"([1920, 1080])",
        R"({"width": 1920})",
        R"({"width": 0, "height": 1080})",
        R"({"width": -5, "height": 1080})",
        R"({"width": 1920.5, "height": 1080})",
        R"({"width": "1920", "height": 1080})",
        R"({"width": 1920, "height": 1080, "left": "x"})",
        R"({"width": 99999999999, "height": 1080})",
    };
    for (const char* text : unreadable)
        EXPECT_EQ(screen_box_from_json(Json::parse(text)), std::nullopt) << text;
}

}  // namespace
}  // namespace kestrova
