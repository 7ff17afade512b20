#include <gtest/gtest.h>

#include "shell/tray_icon_image.h"

namespace kestrova {
namespace {

using platform::Rgba;

constexpr Rgba TRANSPARENT{0, 0, 0, 0};
constexpr Rgba DISC{102, 126, 234, 255};
constexpr Rgba OUTLINE{118, 75, 162, 255};
constexpr Rgba WHITE{255, 255, 255, 255};

struct PixelCase {
    int x;
    int y;
    Rgba expected;
};

// Boxes include their corner pixels: the disc spans 8..56, its 2-pixel outline lies inside
// that, the dot spans 28..36; pixel 32 is the centre of both.
TEST(TrayIconImage, DiscWithOutlineAndCentreDotOnTransparency) {
    const platform::RgbaImage image = create_tray_icon();
    ASSERT_EQ(image.width_px, 64);
    ASSERT_EQ(image.height_px, 64);
    const PixelCase cases[] = {
        {0, 0, TRANSPARENT},   {63, 63, TRANSPARENT}, {12, 12, TRANSPARENT}, {7, 32, TRANSPARENT},
        {57, 32, TRANSPARENT}, {32, 7, TRANSPARENT},  {32, 57, TRANSPARENT}, {8, 32, OUTLINE},
        {9, 32, OUTLINE},      {55, 32, OUTLINE},     {56, 32, OUTLINE},     {32, 8, OUTLINE},
        {32, 56, OUTLINE},     {10, 32, DISC},        {54, 32, DISC},        {20, 20, DISC},
        {27, 32, DISC},        {32, 37, DISC},        {28, 32, WHITE},       {36, 32, WHITE},
        {32, 28, WHITE},       {32, 36, WHITE},       {32, 32, WHITE},
    };
    for (const PixelCase& c : cases) {
        const Rgba actual = image.at(c.x, c.y);
        EXPECT_EQ(actual, c.expected)
            << "pixel (" << c.x << ", " << c.y << ") is " << int(actual.red) << ","
            << int(actual.green) << "," << int(actual.blue) << "," << int(actual.alpha);
    }
}

TEST(TrayIconImage, HasOnlyItsFourColoursAndIsSymmetricAboutTheCentrePixel) {
    const platform::RgbaImage image = create_tray_icon();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgba pixel = image.at(x, y);
            EXPECT_TRUE(pixel == TRANSPARENT || pixel == DISC || pixel == OUTLINE || pixel == WHITE)
                << "blended pixel at (" << x << ", " << y << ")";
            if (x > 0 && y > 0) {
                EXPECT_EQ(pixel, image.at(64 - x, y)) << "(" << x << ", " << y << ")";
                EXPECT_EQ(pixel, image.at(x, 64 - y)) << "(" << x << ", " << y << ")";
                EXPECT_EQ(pixel, image.at(y, x)) << "(" << x << ", " << y << ")";
            }
        }
}

}  // namespace
}  // namespace kestrova
