#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/browser.h"
#include "platform/win32/wide_text.h"

#include "support/this_program_folder.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::this_program_folder;

std::optional<std::string> wait_for_file(const fs::path& file, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file, std::ios::binary);
        if (in) return std::string(std::istreambuf_iterator<char>(in), {});
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Runs the browser stand-in that sits beside this test program in place of the browser.
class Win32Browser : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("kestrova-browser-test-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder_);
        const fs::path browser = this_program_folder() / "kestrova_argument_writer.exe";
        ASSERT_TRUE(fs::exists(browser)) << browser;
        _wputenv_s(L"KESTROVA_BROWSER", browser.wstring().c_str());
    }
    void TearDown() override {
        _wputenv_s(L"KESTROVA_BROWSER", L"");
        _wputenv_s(L"KESTROVA_TEST_ARGUMENT_FILE", L"");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

TEST_F(Win32Browser, AddressArrivesAsTheOnlyArgumentUnchanged) {
    const std::string addresses[] = {
        "http://localhost:5050",
        "http://localhost:5050/?a=1&b=2&c=%20",
        "http://localhost:5050/with spaces/and \"quotes\"",
        "http://h/\\\"back\\\\slashes\\\\\" before quotes\\",
        "http://h/trailing\\\\",
        "http://h/ & | < > ^ % ! ; , =",
        "http://h/\xc3\x9cn\xc3\xaf"
        "code \xe2\x9c\x93",
    };
    int round = 0;
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        const fs::path written = folder_ / ("argument-" + std::to_string(round++) + ".txt");
        _wputenv_s(L"KESTROVA_TEST_ARGUMENT_FILE", written.wstring().c_str());
        ASSERT_TRUE(platform::open_in_browser(address));
        const auto text = wait_for_file(written, 30s);
        ASSERT_TRUE(text.has_value()) << "the stand-in browser never wrote its argument";
        EXPECT_EQ(*text, "1\n" + address);
    }
}

TEST_F(Win32Browser, MissingProgramIsReportedAsNotOpened) {
    const fs::path missing = folder_ / "no such browser.exe";
    _wputenv_s(L"KESTROVA_BROWSER", missing.wstring().c_str());
    EXPECT_FALSE(platform::open_in_browser("http://localhost:5050"));
}

}  // namespace
}  // namespace kestrova
