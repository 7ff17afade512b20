// The X11 pointer controller's coordinates on a real (private) X server: fractions are
// truncated toward zero like every computed point, points off the screen end at its edge,
// and coordinates that are not numbers never crash nor send the pointer somewhere random.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "support/xvfb_server.h"

// Last: Xlib's macros (None, Bool, KeyPress) would clash with the headers above.
#include <X11/Xlib.h>
#include "support/xtest_input.h"

namespace kestrova {
namespace {

// The private server's screen is 1280 x 1024.
constexpr int LAST_X = 1279;
constexpr int LAST_Y = 1023;
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double ENDLESS = std::numeric_limits<double>::infinity();

struct CoordinateCase {
    const char* name;
    double x;
    double y;
    int expected_x;
    int expected_y;
};

class X11PointerCoordinates : public ::testing::TestWithParam<CoordinateCase> {
  protected:
    void SetUp() override {
        display_ = testing::open_test_display(xvfb_.display_name());
        ASSERT_NE(display_, nullptr);
        pointer_ = platform::create_pointer_controller();
    }
    void TearDown() override {
        pointer_.reset();
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    // Moves through the controller and reads the result on the test's own connection. The
    // controller's position query is a round trip on its own connection, so the server has
    // handled the motion before the test asks.
    std::pair<int, int> move_and_read(double x, double y) {
        pointer_->move_to(x, y);
        pointer_->position();
        return testing::pointer_position(display_);
    }

    testing::XvfbServer xvfb_;
    Display* display_ = nullptr;
    std::unique_ptr<platform::PointerController> pointer_;
};

TEST_P(X11PointerCoordinates, LandOnTheScreenWhereTheRuleSays) {
    const CoordinateCase& c = GetParam();
    // From a start that no case expects, so every case shows a real move.
    ASSERT_EQ(move_and_read(640, 512), std::make_pair(640, 512));

    EXPECT_EQ(move_and_read(c.x, c.y), std::make_pair(c.expected_x, c.expected_y));
    const platform::ScreenPoint seen = pointer_->position();
    EXPECT_EQ(seen.x, c.expected_x);
    EXPECT_EQ(seen.y, c.expected_y);

    // The controller still works afterwards.
    EXPECT_EQ(move_and_read(7, 9), std::make_pair(7, 9));
}

INSTANTIATE_TEST_SUITE_P(
    Table, X11PointerCoordinates,
    ::testing::Values(
        CoordinateCase{"whole_numbers_unchanged", 100, 200, 100, 200},
        CoordinateCase{"fractions_below_a_half_truncated", 10.4, 20.1, 10, 20},
        CoordinateCase{"fractions_above_a_half_truncated_not_rounded", 10.6, 20.99, 10, 20},
        CoordinateCase{"exactly_a_half_truncated", 300.5, 400.5, 300, 400},
        CoordinateCase{"small_negative_fraction_is_zero", -0.9, 50.7, 0, 50},
        CoordinateCase{"left_of_and_above_the_screen_end_at_its_edge", -50, -10, 0, 0},
        CoordinateCase{"right_of_and_below_the_screen_end_at_its_edge", 5000, 3000, LAST_X, LAST_Y},
        CoordinateCase{"fraction_just_past_the_last_pixel_stays_on_it", 1279.9, 1023.9, LAST_X,
                       LAST_Y},
        CoordinateCase{"beyond_sixteen_bits_end_at_the_edge", 1e12, -1e12, LAST_X, 0},
        CoordinateCase{"infinities_end_at_the_edge", ENDLESS, -ENDLESS, LAST_X, 0},
        CoordinateCase{"not_a_number_counts_as_zero", NOT_A_NUMBER, 300, 0, 300},
        CoordinateCase{"not_a_number_on_both_axes_counts_as_the_origin", NOT_A_NUMBER,
                       -NOT_A_NUMBER, 0, 0}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kestrova
