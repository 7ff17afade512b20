// The preferences' JSON: the order every answer and the file use, which changes are refused
// (naming the key) and what a file with damaged parts still gives.
#include <gtest/gtest.h>

#include "control/preferences_json.h"

namespace kestrova {
namespace {

using Json = nlohmann::ordered_json;

TEST(PreferencesJson, ListsEveryKeyInItsOrder) {
    Preferences preferences;
    preferences.record_wheel = true;
    preferences.repeat_times = 7;
    EXPECT_EQ(preferences_json(preferences).dump(),
              R"({"record_keys":false,"record_wheel":true,"record_middle_button":false,)"
              R"("give_way":true,"repeat_times":7,"scale_to_screen":false,)"
              R"("start_at_login":false})");
}

struct ChangeCase {
    const char* name;
    const char* change;
    const char* refusal_names;  // nullptr: accepted
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class PreferencesChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(PreferencesChange, IsTakenWholeOrRefusedNamingTheKey) {
    const ChangeCase& c = GetParam();
    Preferences preferences;
    preferences.record_keys = true;
    preferences.repeat_times = 3;
    const Json before = preferences_json(preferences);
    const Json change = Json::parse(c.change);

    const auto refusal = apply_preferences_change(change, preferences);
    if (c.refusal_names == nullptr) {
        ASSERT_FALSE(refusal) << *refusal;
        Json expected = before;
        for (const auto& [key, value] : change.items()) expected[key] = value;
        EXPECT_EQ(preferences_json(preferences), expected);
    } else {
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->find(c.refusal_names), std::string::npos) << *refusal;
        EXPECT_EQ(preferences_json(preferences), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreferencesChange,
    ::testing::Values(
        ChangeCase{"empty", "{}", nullptr},
        ChangeCase{"every_key",
                   R"({"record_keys":false,"record_wheel":true,"record_middle_button":true,)"
                   R"("give_way":false,"repeat_times":1000000,"scale_to_screen":true,)"
                   R"("start_at_login":true})",
                   nullptr},
        ChangeCase{"zero_runs_is_endless", R"({"repeat_times":0})", nullptr},
        ChangeCase{"unknown_key_after_a_good_one", R"({"give_way":false,"volume":3})", "'volume'"},
        ChangeCase{"text_for_a_switch", R"({"record_wheel":"true"})", "'record_wheel'"},
        ChangeCase{"number_for_a_switch", R"({"give_way":1})", "'give_way'"},
        ChangeCase{"null_for_a_switch", R"({"scale_to_screen":null})", "'scale_to_screen'"},
        ChangeCase{"fraction", R"({"repeat_times":1.5})", "'repeat_times'"},
        ChangeCase{"negative", R"({"repeat_times":-1})", "'repeat_times'"},
        ChangeCase{"above_the_most", R"({"repeat_times":1000001})", "'repeat_times'"},
        ChangeCase{"beyond_64_bits", R"({"repeat_times":18446744073709551616})", "'repeat_times'"},
        ChangeCase{"text_for_a_number", R"({"repeat_times":"5"})", "'repeat_times'"},
        ChangeCase{"switch_for_a_number", R"({"repeat_times":true})", "'repeat_times'"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PreferencesJson, WholeNumbersWrittenWithAPointAreWhole) {
    Preferences preferences;
    EXPECT_FALSE(apply_preferences_change(Json::parse(R"({"repeat_times":5.0})"), preferences));
    EXPECT_EQ(preferences.repeat_times, 5);
}

TEST(PreferencesJson, AFileKeepsItsGoodValuesAndDefaultsTheRest) {
    const Preferences read = preferences_from_file_json(
        Json::parse(R"({"record_keys":true,"give_way":"no","repeat_times":-4,"future_key":1,)"
                    R"("scale_to_screen":true})"));
    Preferences expected;
    expected.record_keys = true;
    expected.scale_to_screen = true;
    EXPECT_EQ(preferences_json(read), preferences_json(expected));
    EXPECT_EQ(preferences_json(preferences_from_file_json(Json::array({true}))),
              preferences_json(Preferences{}));
}

}  // namespace
}  // namespace kestrova
