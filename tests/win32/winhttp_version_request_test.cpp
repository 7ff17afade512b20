#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "plain_http_service.h"
#include "platform/version_request.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::http_answer;
using testing::PlainHttpService;
using testing::RawAnswer;

constexpr std::size_t BODY_LIMIT = 64 * 1024;
constexpr const char* AGENT = "Kestrova/1.0";
// Far above the limits used here: only a request that hangs fails it.
constexpr auto HANGING = 60s;

platform::ServiceAddress address_of(const PlainHttpService& service) {
    return {service.base_url(), ""};
}

struct AnswerCase {
    const char* name;
    unsigned status;
    std::string body;
};

TEST(WinHttpVersionRequest, ReturnsStatusAndBodyAsSent) {
    const AnswerCase cases[] = {
        {"json", 200, R"({"version": "1.2.0", "download_url": "https://example.org/?a=1&b=2"})"},
        {"not found", 404, "no such thing"},
        {"empty", 200, ""},
        {"body at the limit", 200, std::string(BODY_LIMIT, 'x')},
        {"utf-8", 200,
         "{\"version\": \"\xc3\x9cn\xc3\xaf"
         "code \xe2\x9c\x93\"}"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlainHttpService service([&](const std::string&) { return http_answer(c.status, c.body); });
        const auto reply =
            platform::http_get(address_of(service), "/api/v1/version", AGENT, 5s, BODY_LIMIT);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->body, c.body);
        EXPECT_EQ(service.targets(), std::vector<std::string>{"/api/v1/version"});
    }
}

TEST(WinHttpVersionRequest, AsksForTheTargetUnderThePrefix) {
    PlainHttpService service([](const std::string&) { return http_answer(200, "{}"); });
    const auto reply = platform::http_get({service.base_url(), "/some/prefix"},
                                          "/some/prefix/api/v1/version?x=%20y", AGENT, 5s, BODY_LIMIT);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(service.targets(), std::vector<std::string>{"/some/prefix/api/v1/version?x=%20y"});
}

TEST(WinHttpVersionRequest, RedirectIsReturnedNotFollowed) {
    PlainHttpService* self = nullptr;
    PlainHttpService service([&](const std::string& target) {
        if (target == "/moved")
            return http_answer(302, "", "Location: " + self->base_url() + "/api/v1/version\r\n");
        return http_answer(200, R"({"version": "9.0"})");
    });
    self = &service;
    const auto reply = platform::http_get(address_of(service), "/moved", AGENT, 5s, BODY_LIMIT);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 302u);
    EXPECT_EQ(service.targets(), std::vector<std::string>{"/moved"});
}

TEST(WinHttpVersionRequest, BodyOverTheLimitFails) {
    PlainHttpService service(
        [](const std::string&) { return http_answer(200, std::string(BODY_LIMIT + 1, 'x')); });
    EXPECT_FALSE(platform::http_get(address_of(service), "/", AGENT, 5s, BODY_LIMIT).has_value());
}

TEST(WinHttpVersionRequest, EndsWithinTheLimitWhateverTheServiceDoes) {
    struct SlowCase {
        const char* name;
        RawAnswer answer;
    };
    RawAnswer never;
    never.never = true;
    // Every byte arrives well within any per-read time-out; the whole answer would take
    // minutes: only a limit on the whole exchange ends it in time.
    RawAnswer dripped = http_answer(200, std::string(1000, ' '));
    dripped.byte_interval = 200ms;
    const SlowCase cases[] = {{"never answers", never}, {"drips its answer", dripped}};
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlainHttpService service([&](const std::string&) { return c.answer; });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(platform::http_get(address_of(service), "/", AGENT, 2s, BODY_LIMIT).has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - started, HANGING);
        EXPECT_EQ(service.targets().size(), 1u);
    }
}

TEST(WinHttpVersionRequest, NoServiceOrNoAddressFails) {
    std::string closed_port_url;
    {
        PlainHttpService gone([](const std::string&) { return http_answer(200, ""); });
        closed_port_url = gone.base_url();
    }
    const std::string addresses[] = {closed_port_url, "ftp://127.0.0.1:21", "not an address", ""};
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(platform::http_get({address, ""}, "/api/v1/version", AGENT, 2s, BODY_LIMIT));
        EXPECT_LT(std::chrono::steady_clock::now() - started, HANGING);
    }
}

// Under Wine, WinHTTP's certificate checks go through Wine's crypt32, whose trusted roots
// are the host's certificate bundle: a test cannot add a root of its own without changing
// the machine's store, so a successful https exchange is not tested here. What can be shown
// is that https never falls back to plain text: a plain-HTTP service does not answer it.
TEST(WinHttpVersionRequest, HttpsToAPlainServiceFails) {
    PlainHttpService service([](const std::string&) { return http_answer(200, "{}"); });
    const std::string https = "https://127.0.0.1:" + std::to_string(service.port());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::http_get({https, ""}, "/api/v1/version", AGENT, 2s, BODY_LIMIT).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, HANGING);
}

}  // namespace
}  // namespace kestrova
