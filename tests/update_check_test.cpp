// The update check against a version service on loopback, through the real HTTP client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/app_state.h"
#include "shell/update_check.h"
#include "shell/update_defaults.h"
#include "support/child_process.h"
#include "support/version_service.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

struct VersionValues {
    bool update_available;
    std::string latest_version;
    std::string download_url;
    bool operator==(const VersionValues&) const = default;
};

std::ostream& operator<<(std::ostream& out, const VersionValues& values) {
    return out << "{" << values.update_available << ", \"" << values.latest_version << "\", \""
               << values.download_url << "\"}";
}

VersionValues current_values() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return {state.update_available, state.latest_version, state.download_url};
}

void set_values(const VersionValues& values) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    state.update_available = values.update_available;
    state.latest_version = values.latest_version;
    state.download_url = values.download_url;
}

const VersionValues INITIAL{false, "1.1.1", ""};

using testing::CannedAnswer;
using testing::VersionService;

// A version service on a free loopback port: "/api/v1/version" answers with whatever the
// test sets, "/updates/..." with a fixed answer, "/held/..." only once the test sets
// release_, "/moved/..." redirects to "/api/v1/version", and "/drip/..." sends its answer
// so slowly that it would take minutes.
class UpdateCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        service_ = std::make_unique<VersionService>(
            [this](const std::string& target) { return answer(target); });
        setenv("KESTROVA_UPDATE_URL", base_url().c_str(), 1);
    }
    void TearDown() override {
        service_.reset();
        unsetenv("KESTROVA_UPDATE_URL");
    }
    std::string base_url() const { return service_->base_url(); }

    CannedAnswer answer(const std::string& target) {
        if (target == "/api/v1/version") {
            std::lock_guard lock(answer_mutex_);
            ++requests_;
            return testing::json_answer(body_, status_);
        }
        if (target == "/updates/api/v1/version")
            return testing::json_answer(R"({"version": "1.3"})");
        if (target == "/moved/api/v1/version") return testing::redirect_answer("/api/v1/version");
        if (target == "/drip/api/v1/version")
            return testing::dripped_answer(
                R"({"version": "2.0.0", "padding": ")" + std::string(1000, ' ') + "\"}", 200ms);
        if (target == "/held/api/v1/version") {
            std::unique_lock lock(gate_mutex_);
            request_arrived_ = true;
            gate_.notify_all();
            gate_.wait_for(lock, 30s, [&] { return release_; });
            return testing::json_answer(R"({"version": "1.2"})");
        }
        return testing::json_answer("", 404);
    }

    void set_answer(unsigned status, const std::string& body) {
        std::lock_guard lock(answer_mutex_);
        status_ = status;
        body_ = body;
    }
    int requests() {
        std::lock_guard lock(answer_mutex_);
        return requests_;
    }

    std::mutex answer_mutex_;
    unsigned status_ = 200;
    std::string body_;
    int requests_ = 0;

    std::mutex gate_mutex_;
    std::condition_variable gate_;
    bool request_arrived_ = false;
    bool release_ = false;

    std::unique_ptr<VersionService> service_;
};

struct AnswerCase {
    const char* name;
    unsigned status;
    std::string body;
    VersionValues before;
    bool result;
    VersionValues after;
};

TEST_F(UpdateCheck, AnswersTakenIntoTheVersionValues) {
    const std::string offered = "https://downloads.example.org/kestrova";
    const std::string with_url = R"(, "download_url": ")" + offered + "\"}";
    const VersionValues updated_before{true, "9.9.9", "https://old.example.org"};
    const AnswerCase cases[] = {
        {"same version",
         200,
         R"({"version": "1.1.1")" + with_url,
         INITIAL,
         false,
         {false, "1.1.1", offered}},
        {"greater third piece",
         200,
         R"({"version": "1.1.2")" + with_url,
         INITIAL,
         true,
         {true, "1.1.2", offered}},
        {"greater second piece, shorter",
         200,
         R"({"version": "1.2")" + with_url,
         INITIAL,
         true,
         {true, "1.2", offered}},
        {"a fourth piece",
         200,
         R"({"version": "1.1.1.0")" + with_url,
         INITIAL,
         true,
         {true, "1.1.1.0", offered}},
        {"smaller where they differ",
         200,
         R"({"version": "1.0.9")" + with_url,
         INITIAL,
         false,
         {false, "1.0.9", offered}},
        {"no download_url",
         200,
         R"({"version": "1.2.0"})",
         INITIAL,
         true,
         {true, "1.2.0", DEFAULT_DOWNLOAD_URL}},
        {"download_url that is no web address",
         200,
         R"j({"version": "1.2.0", "download_url": "javascript:alert(1)"})j",
         INITIAL,
         true,
         {true, "1.2.0", DEFAULT_DOWNLOAD_URL}},
        {"no version",
         200,
         R"({"download_url": ")" + offered + "\"}",
         updated_before,
         false,
         {false, "1.1.1", offered}},
        {"letters in a piece keep update_available",
         200,
         R"({"version": "1.2.0-beta")" + with_url,
         updated_before,
         false,
         {true, "1.2.0-beta", offered}},
        {"status 404 changes nothing", 404, R"({"version": "2.0.0"})", updated_before, false,
         updated_before},
        {"answer that is no object", 200, "[\"2.0.0\"]", updated_before, false, updated_before},
        {"answer that is no JSON", 200, "<html>2.0.0</html>", updated_before, false,
         updated_before},
        {"version that is no text", 200, R"({"version": 2})", updated_before, false,
         updated_before},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_values(c.before);
        set_answer(c.status, c.body);
        EXPECT_EQ(check_for_updates(), c.result);
        EXPECT_EQ(current_values(), c.after);
    }
    EXPECT_EQ(requests(), static_cast<int>(std::size(cases)));
}

TEST_F(UpdateCheck, ServiceAddressMayCarryAPath) {
    setenv("KESTROVA_UPDATE_URL", (base_url() + "/updates/").c_str(), 1);
    EXPECT_TRUE(check_for_updates());
    EXPECT_EQ(current_values(), (VersionValues{true, "1.3", DEFAULT_DOWNLOAD_URL}));
}

TEST_F(UpdateCheck, NoServiceAtAllChangesNothing) {
    // A port that was free a moment ago: nothing listens there.
    const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(socket_fd);
    setenv("KESTROVA_UPDATE_URL",
           ("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);

    EXPECT_FALSE(check_for_updates());
    EXPECT_EQ(current_values(), INITIAL);
}

TEST_F(UpdateCheck, EmptyServiceAddressSwitchesTheCheckOff) {
    setenv("KESTROVA_UPDATE_URL", "", 1);
    set_answer(200, R"({"version": "2.0.0"})");
    EXPECT_FALSE(check_for_updates());
    EXPECT_EQ(current_values(), INITIAL);
    EXPECT_EQ(requests(), 0);
}

TEST_F(UpdateCheck, ServiceThatNeverAnswersTimesOut) {
    // Connections are accepted by the kernel into the backlog, but no answer ever comes:
    // neither an HTTP answer nor a TLS handshake.
    const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(socket_fd, 4), 0);
    ASSERT_EQ(getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    for (const std::string scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        setenv("KESTROVA_UPDATE_URL",
               (scheme + "://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(check_for_updates());
        // Only an upper bound far above the 5 s time-out: a hanging check fails this.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
        EXPECT_EQ(current_values(), INITIAL);
    }
    close(socket_fd);
}

TEST_F(UpdateCheck, TimeOutCoversTheWholeExchange) {
    // Every byte arrives well within any per-read time-out, the whole answer would take
    // minutes: only a limit on the whole exchange ends this in time.
    setenv("KESTROVA_UPDATE_URL", (base_url() + "/drip").c_str(), 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(check_for_updates());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(current_values(), INITIAL);
}

TEST_F(UpdateCheck, RedirectIsNotFollowed) {
    set_answer(200, R"({"version": "2.0.0"})");
    setenv("KESTROVA_UPDATE_URL", (base_url() + "/moved").c_str(), 1);
    EXPECT_FALSE(check_for_updates());
    EXPECT_EQ(current_values(), INITIAL);
    EXPECT_EQ(requests(), 0);
}

TEST_F(UpdateCheck, StateLockIsFreeWhileTheRequestRuns) {
    bool lock_was_free = false;
    setenv("KESTROVA_UPDATE_URL", (base_url() + "/held").c_str(), 1);
    std::thread check([] { check_for_updates(); });
    {
        std::unique_lock lock(gate_mutex_);
        ASSERT_TRUE(gate_.wait_for(lock, 30s, [&] { return request_arrived_; }));
        std::unique_lock state_lock(app_state().mutex, std::try_to_lock);
        lock_was_free = state_lock.owns_lock();
        release_ = true;
        gate_.notify_all();
    }
    check.join();
    EXPECT_TRUE(lock_was_free);
    EXPECT_TRUE(current_values().update_available);
}

// HTTPS with certificates made for this test: refused while nobody vouches for them or
// when they name another host, accepted once among the trusted certificates (OpenSSL's
// SSL_CERT_FILE) and made for the host asked for.
class UpdateCheckOverHttps : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        char folder_template[] = "/tmp/kestrova-tls-XXXXXX";
        ASSERT_NE(mkdtemp(folder_template), nullptr);
        folder_ = folder_template;
    }
    void TearDown() override {
        unsetenv("KESTROVA_UPDATE_URL");
        unsetenv("SSL_CERT_FILE");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // A self-signed certificate for `subject_alt_name` ("IP:127.0.0.1", "DNS:localhost").
    testing::TlsFiles make_certificate(const std::string& name,
                                       const std::string& subject_alt_name) {
        testing::TlsFiles files{folder_ / (name + "-cert.pem"), folder_ / (name + "-key.pem")};
        testing::ChildProcess openssl(
            "/usr/bin/openssl", {},
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name,
             "-addext", "subjectAltName=" + subject_alt_name, "-keyout",
             files.private_key_pem.string(), "-out", files.certificate_pem.string()});
        EXPECT_EQ(openssl.wait_for_exit(60s), 0) << openssl.stderr_text();
        return files;
    }

    static CannedAnswer version_1_2(const std::string&) {
        return testing::json_answer(R"({"version": "1.2"})");
    }

    std::filesystem::path folder_;
};

TEST_F(UpdateCheckOverHttps, CertificateIsVerified) {
    const testing::TlsFiles files = make_certificate("127.0.0.1", "IP:127.0.0.1");
    VersionService service(version_1_2, files);
    setenv("KESTROVA_UPDATE_URL", service.base_url().c_str(), 1);

    unsetenv("SSL_CERT_FILE");
    EXPECT_FALSE(check_for_updates());
    EXPECT_EQ(current_values(), INITIAL);

    setenv("SSL_CERT_FILE", files.certificate_pem.c_str(), 1);
    EXPECT_TRUE(check_for_updates());
    EXPECT_EQ(current_values(), (VersionValues{true, "1.2", DEFAULT_DOWNLOAD_URL}));
    // An address is never sent as the server name.
    EXPECT_EQ(service.server_names(), std::vector<std::string>{""});
}

TEST_F(UpdateCheckOverHttps, HostNameIsVerifiedAndSentAsServerName) {
    const testing::TlsFiles files = make_certificate("localhost", "DNS:localhost");
    VersionService service(version_1_2, files);
    setenv("SSL_CERT_FILE", files.certificate_pem.c_str(), 1);
    const std::string port = std::to_string(service.port());

    // Trusted, but made for another host than the one asked for.
    setenv("KESTROVA_UPDATE_URL", ("https://127.0.0.1:" + port).c_str(), 1);
    EXPECT_FALSE(check_for_updates());
    EXPECT_EQ(current_values(), INITIAL);

    setenv("KESTROVA_UPDATE_URL", ("https://localhost:" + port).c_str(), 1);
    EXPECT_TRUE(check_for_updates());
    EXPECT_EQ(current_values(), (VersionValues{true, "1.2", DEFAULT_DOWNLOAD_URL}));
    ASSERT_FALSE(service.server_names().empty());
    EXPECT_EQ(service.server_names().back(), "localhost");
}

struct AddressCase {
    const char* url;
    std::optional<ServiceAddress> expected;
};

TEST(ServiceAddress, SplitIntoServerAndPath) {
    const AddressCase cases[] = {
        {"https://updates.kestrova.example",
         ServiceAddress{"https://updates.kestrova.example", ""}},
        {"http://127.0.0.1:8080/svc/", ServiceAddress{"http://127.0.0.1:8080", "/svc"}},
        {"HTTPS://Updates.Example.org/a/b", ServiceAddress{"https://Updates.Example.org", "/a/b"}},
        {"ftp://updates.example.org", std::nullopt},
        {"updates.example.org", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://exa mple.org", std::nullopt},
        {"", std::nullopt},
    };
    for (const AddressCase& c : cases) {
        const auto actual = split_service_url(c.url);
        ASSERT_EQ(actual.has_value(), c.expected.has_value()) << c.url;
        if (!actual) continue;
        EXPECT_EQ(actual->scheme_host_port, c.expected->scheme_host_port) << c.url;
        EXPECT_EQ(actual->path_prefix, c.expected->path_prefix) << c.url;
    }
}

TEST(DownloadAddress, OnlyWebAddressesAreOffered) {
    const std::string fallback = "https://fallback.example.org";
    const std::pair<nlohmann::json, std::string> cases[] = {
        {{{"download_url", "https://example.org/get"}}, "https://example.org/get"},
        {{{"download_url", "HTTP://example.org/get"}}, "HTTP://example.org/get"},
        {nlohmann::json::object(), fallback},
        {{{"download_url", ""}}, fallback},
        {{{"download_url", "javascript:alert(1)"}}, fallback},
        {{{"download_url", "file:///etc/passwd"}}, fallback},
        {{{"download_url", "https://"}}, fallback},
        {{{"download_url", "https://example.org/\"onclick=\"x"}}, fallback},
        {{{"download_url", 42}}, fallback},
        {{{"download_url", nullptr}}, fallback},
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(offered_download_url(answer, fallback), expected) << answer.dump();
}

}  // namespace
}  // namespace kestrova
