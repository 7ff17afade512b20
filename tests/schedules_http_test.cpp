// The schedules route through a real client against the server in this process: schedules are
// added, changed and removed, answered with their next start and written to schedules.json;
// anything at fault is refused with 400 naming the field, and nothing changes.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/schedules_file.h"
#include "http_test_server.h"
#include "library/json_file.h"
#include "macro_test_support.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace kestrova::testing;

class SchedulesHttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        paths_ = make_temporary_app_paths("schedules-http");
        reset_app_state();
        server_ = std::make_unique<InProcessHttpServer>();
        ASSERT_GT(server_->port(), 0);
    }
    void TearDown() override {
        server_.reset();
        reset_app_state();
        fs::remove_all(paths_.BASE_DIR.parent_path());
    }

    // The answer's status and body.
    std::pair<int, Json> post(const Json& body) {
        const HttpResult result = server_->client()->post("/api/schedules", body.dump());
        EXPECT_TRUE(result) << result.error();
        if (!result) return {0, nullptr};
        return {result->status, Json::parse(result->body)};
    }
    Json get() {
        const HttpResult result = server_->client()->get("/api/schedules");
        EXPECT_TRUE(result) << result.error();
        if (!result) return nullptr;
        EXPECT_EQ(result->status, 200);
        return Json::parse(result->body);
    }

    AppPaths paths_;
    std::unique_ptr<InProcessHttpServer> server_;
};

const Json WEEKDAYS_AT_NINE = {{"macro", "login"},
                               {"kind", "daily"},
                               {"time", "09:00"},
                               {"days", {"mon", "tue", "wed", "thu", "fri"}}};

TEST_F(SchedulesHttpTest, AddUpdateRemoveAnswerWithTheNextStartAndKeepTheFile) {
    EXPECT_EQ(get(), (Json{{"schedules", Json::array()}}));

    const auto [status, added] = post({{"action", "add"}, {"schedule", WEEKDAYS_AT_NINE}});
    ASSERT_EQ(status, 200) << added;
    ASSERT_EQ(added["schedules"].size(), 1u);
    const Json& first = added["schedules"][0];
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["macro"], "login");
    EXPECT_EQ(first["enabled"], true);
    EXPECT_EQ(first["runs"], 1);
    EXPECT_EQ(first["kind"], "daily");
    EXPECT_EQ(first["time"], "09:00");
    EXPECT_EQ(first["days"], (Json{"mon", "tue", "wed", "thu", "fri"}));
    ASSERT_TRUE(first["next"].is_string()) << first;
    EXPECT_TRUE(first["next"].get<std::string>().ends_with("T09:00:00")) << first["next"];
    EXPECT_EQ(first["macro_missing"], true) << "no macro of that name is saved";
    EXPECT_EQ(get(), added);
    const Json file = Json::parse(read_whole_file(schedules_file_path()));
    EXPECT_EQ(file["next_id"], 2);
    EXPECT_EQ(file["schedules"][0]["time"], "09:00");

    write_text_file(paths_.MACROS_DIR / "login.json", R"({"events": []})");
    Json every = {{"macro", "login"}, {"kind", "every"}, {"minutes", 30}, {"from", "22:00"},
                  {"to", "02:00"}, {"runs", 3}, {"enabled", false}};
    const auto [updated_status, updated] = post({{"action", "update"}, {"id", 1}, {"schedule", every}});
    ASSERT_EQ(updated_status, 200) << updated;
    const Json& changed = updated["schedules"][0];
    EXPECT_EQ(changed["id"], 1);
    EXPECT_EQ(changed["kind"], "every");
    EXPECT_EQ(changed["minutes"], 30);
    EXPECT_EQ(changed["from"], "22:00");
    EXPECT_EQ(changed["to"], "02:00");
    EXPECT_EQ(changed["runs"], 3);
    EXPECT_EQ(changed["next"], nullptr) << "a schedule switched off never starts";
    EXPECT_EQ(changed["macro_missing"], false);
    EXPECT_FALSE(changed.contains("time"));

    const auto [removed_status, removed] = post({{"action", "remove"}, {"id", 1}});
    EXPECT_EQ(removed_status, 200);
    EXPECT_EQ(removed, (Json{{"schedules", Json::array()}}));
    EXPECT_EQ(Json::parse(read_whole_file(schedules_file_path()))["schedules"], Json::array());

    const auto [again_status, again] = post({{"action", "add"}, {"schedule", WEEKDAYS_AT_NINE}});
    EXPECT_EQ(again_status, 200);
    EXPECT_EQ(again["schedules"][0]["id"], 2) << "ids are never given twice";
}

struct RefusalCase {
    const char* name;
    Json request;
    const char* error_part;
};

class SchedulesRefusal : public SchedulesHttpTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SchedulesRefusal, NamesTheFieldAndChangesNothing) {
    ASSERT_EQ(post({{"action", "add"}, {"schedule", WEEKDAYS_AT_NINE}}).first, 200);
    const Json before = get();
    const std::string file_before = read_whole_file(schedules_file_path());

    const auto [status, answer] = post(GetParam().request);
    EXPECT_EQ(status, 400) << answer;
    EXPECT_EQ(answer["success"], false);
    EXPECT_NE(answer.value("error", std::string()).find(GetParam().error_part), std::string::npos)
        << answer;
    EXPECT_EQ(get(), before);
    EXPECT_EQ(read_whole_file(schedules_file_path()), file_before);
}

Json add(Json schedule) {
    return {{"action", "add"}, {"schedule", std::move(schedule)}};
}

Json with(Json schedule, const char* key, Json value) {
    schedule[key] = std::move(value);
    return schedule;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SchedulesRefusal,
    ::testing::Values(
        RefusalCase{"unknown_action", {{"action", "move"}}, "'action'"},
        RefusalCase{"no_schedule", {{"action", "add"}}, "'schedule'"},
        RefusalCase{"unknown_kind", add(with(WEEKDAYS_AT_NINE, "kind", "weekly")), "'kind'"},
        RefusalCase{"bad_time", add(with(WEEKDAYS_AT_NINE, "time", "9:00")), "'time'"},
        RefusalCase{"hour_25", add(with(WEEKDAYS_AT_NINE, "time", "25:00")), "'time'"},
        RefusalCase{"no_such_day", add(with(WEEKDAYS_AT_NINE, "days", {"mon", "funday"})), "'days'"},
        RefusalCase{"no_day", add(with(WEEKDAYS_AT_NINE, "days", Json::array())), "'days'"},
        RefusalCase{"unknown_field", add(with(WEEKDAYS_AT_NINE, "colour", "red")), "'colour'"},
        RefusalCase{"field_of_another_kind", add(with(WEEKDAYS_AT_NINE, "minutes", 5)), "'minutes'"},
        RefusalCase{"no_macro", add(with(WEEKDAYS_AT_NINE, "macro", "")), "'macro'"},
        RefusalCase{"runs_zero", add(with(WEEKDAYS_AT_NINE, "runs", 0)), "'runs'"},
        RefusalCase{"enabled_as_text", add(with(WEEKDAYS_AT_NINE, "enabled", "yes")), "'enabled'"},
        RefusalCase{"once_in_the_past",
                    add({{"macro", "login"}, {"kind", "once"}, {"at", "2001-01-01T09:00"}}),
                    "'at' is in the past"},
        RefusalCase{"once_no_such_date",
                    add({{"macro", "login"}, {"kind", "once"}, {"at", "2099-02-30T09:00"}}), "'at'"},
        RefusalCase{"every_zero_minutes", add({{"macro", "login"}, {"kind", "every"}, {"minutes", 0}}),
                    "'minutes'"},
        RefusalCase{"every_a_day_and_more",
                    add({{"macro", "login"}, {"kind", "every"}, {"minutes", 1441}}), "'minutes'"},
        RefusalCase{"window_of_nothing",
                    add({{"macro", "login"}, {"kind", "every"}, {"minutes", 5}, {"from", "08:00"},
                         {"to", "08:00"}}),
                    "'to'"},
        RefusalCase{"update_of_no_schedule",
                    {{"action", "update"}, {"id", 99}, {"schedule", WEEKDAYS_AT_NINE}}, "'id'"},
        RefusalCase{"remove_without_id", {{"action", "remove"}}, "'id'"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kestrova
