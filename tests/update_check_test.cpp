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
#include <thread>

#include "engine/app_state.h"
#include "httplib.h"
#include "shell/update_check.h"
#include "shell/update_defaults.h"
#include "support/child_process.h"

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

// A version service on a free loopback port, answering with whatever the test sets.
class VersionService {
  public:
    explicit VersionService(httplib::Server& server) : server_(server) {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is lost on a server whose loop has not started yet.
        for (int waited_ms = 0; waited_ms < 10000 && !server_.is_running(); ++waited_ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~VersionService() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

  private:
    httplib::Server& server_;
    int port_ = 0;
    std::thread thread_;
};

// Every route is in place before the service starts: its threads read the routes without a
// lock, and the answer they give only under answer_mutex_.
class UpdateCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        server_.Get("/api/v1/version", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(answer_mutex_);
            ++requests_;
            res.status = status_;
            res.set_content(body_, "application/json");
        });
        server_.Get("/updates/api/v1/version", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"version": "1.3"})", "application/json");
        });
        // Answers only once the test sets release_.
        server_.Get("/held/api/v1/version",
                    [this](const httplib::Request&, httplib::Response& res) {
                        std::unique_lock lock(gate_mutex_);
                        request_arrived_ = true;
                        gate_.notify_all();
                        gate_.wait_for(lock, 30s, [&] { return release_; });
                        res.set_content(R"({"version": "1.2"})", "application/json");
                    });
        service_ = std::make_unique<VersionService>(server_);
        setenv("KESTROVA_UPDATE_URL", base_url().c_str(), 1);
    }
    void TearDown() override { unsetenv("KESTROVA_UPDATE_URL"); }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(service_->port()); }

    void set_answer(int status, const std::string& body) {
        std::lock_guard lock(answer_mutex_);
        status_ = status;
        body_ = body;
    }
    int requests() {
        std::lock_guard lock(answer_mutex_);
        return requests_;
    }

    httplib::Server server_;
    std::unique_ptr<VersionService> service_;
    std::mutex answer_mutex_;
    int status_ = 200;
    std::string body_;
    int requests_ = 0;

    std::mutex gate_mutex_;
    std::condition_variable gate_;
    bool request_arrived_ = false;
    bool release_ = false;
};

struct AnswerCase {
    const char* name;
    int status;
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
    // Connections are accepted by the kernel into the backlog, but no answer ever comes.
    const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(socket_fd, 4), 0);
    ASSERT_EQ(getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    setenv("KESTROVA_UPDATE_URL",
           ("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(check_for_updates());
    // Only an upper bound far above the 5 s time-out: a hanging check fails this.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(current_values(), INITIAL);
    close(socket_fd);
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

// HTTPS with a certificate made for this test: refused while nobody vouches for it,
// accepted once it is among the trusted certificates (OpenSSL's SSL_CERT_FILE).
class UpdateCheckOverHttps : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_app_state();
        char folder_template[] = "/tmp/kestrova-tls-XXXXXX";
        ASSERT_NE(mkdtemp(folder_template), nullptr);
        folder_ = folder_template;
        testing::ChildProcess openssl(
            "/usr/bin/openssl", {},
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
             (folder_ / "key.pem").string(), "-out", (folder_ / "cert.pem").string()});
        ASSERT_EQ(openssl.wait_for_exit(60s), 0) << openssl.stderr_text();
    }
    void TearDown() override {
        unsetenv("KESTROVA_UPDATE_URL");
        unsetenv("SSL_CERT_FILE");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path folder_;
};

TEST_F(UpdateCheckOverHttps, CertificateIsVerified) {
    httplib::SSLServer server((folder_ / "cert.pem").c_str(), (folder_ / "key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/api/v1/version", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version": "1.2"})", "application/json");
    });
    VersionService service(server);
    setenv("KESTROVA_UPDATE_URL", ("https://127.0.0.1:" + std::to_string(service.port())).c_str(),
           1);

    unsetenv("SSL_CERT_FILE");
    EXPECT_FALSE(check_for_updates());
    EXPECT_EQ(current_values(), INITIAL);

    setenv("SSL_CERT_FILE", (folder_ / "cert.pem").c_str(), 1);
    EXPECT_TRUE(check_for_updates());
    EXPECT_EQ(current_values(), (VersionValues{true, "1.2", DEFAULT_DOWNLOAD_URL}));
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
