// The Windows program as a process under Wine: started the way a user's console starts it,
// with a port, data folder and profile of its own, and driven only through its console
// output, its page and API, its files and console interrupts.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/win32_tray_window.h"
#include "support/program_under_test.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

const fs::path PROGRAM = testing::path_from_build(KESTROVA_PROGRAM);
// Start-up waits 2 s before its hooks and, under Wine, a console window comes first.
constexpr auto START_DEADLINE = 60s;
constexpr auto EXIT_DEADLINE = 20s;

// "Ünïcode ✓" as the API and the listing spell it, and as its file is named.
const std::string UNICODE_NAME =
    "\xC3\x9Cn\xC3\xAF"
    "code \xE2\x9C\x93";
const std::wstring UNICODE_FILE_NAME = L"\u00DCn\u00EFcode \u2713.json";

// A saved macro of four events (two moves and a left click), to have something to save.
const char* const SEED_MACRO = R"({
  "name": "seed",
  "created": "2026-01-02T03:04:05.000000",
  "events": [
    {"type": "move", "x": 100, "y": 120, "timestamp": 0.1},
    {"type": "move", "x": 140, "y": 160, "timestamp": 0.3},
    {"type": "click_press", "x": 140, "y": 160, "button": "Button.left", "timestamp": 0.4},
    {"type": "click_release", "x": 140, "y": 160, "button": "Button.left", "timestamp": 0.5}
  ],
  "stats": {"event_count": 4}
})";

struct WindowSearch {
    DWORD process = 0;
    const wchar_t* window_class = nullptr;
    HWND found = nullptr;
};

BOOL CALLBACK look_at_window(HWND window, LPARAM search_parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(search_parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (owner != search->process || std::wstring(name) != search->window_class) return TRUE;
    search->found = window;
    return FALSE;
}

// The top-level window of `window_class` that `process` has, once it has one.
HWND wait_for_window(DWORD process, const wchar_t* window_class, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        WindowSearch search{process, window_class, nullptr};
        EnumWindows(look_at_window, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

// Whether the notification area holds the tray icon of `window` (changing nothing of it).
bool icon_is_shown(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = platform::win32::TRAY_ICON_ID;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

class ProgramProcessTest : public ::testing::Test {
  protected:
    void start() {
        program_ = std::make_unique<testing::ProgramUnderTest>(PROGRAM, folder_.path());
        ASSERT_TRUE(program_->process().started()) << program_->process().start_error();
        ASSERT_TRUE(program_->wait_until_serving(START_DEADLINE));
    }
    void TearDown() override {
        if (HasFailure() && program_) std::cout << program_->process().output_report() << '\n';
    }

    Json post_json(const std::string& route, const Json& body) {
        const auto answer = program_->http().post(route, body.dump());
        EXPECT_TRUE(answer) << route << ": " << answer.error();
        if (!answer) return nullptr;
        EXPECT_EQ(answer->status, 200) << route << ": " << answer->body;
        return Json::parse(answer->body, nullptr, false);
    }
    Json get_json(const std::string& route) {
        const auto answer = program_->http().get(route);
        EXPECT_TRUE(answer) << route << ": " << answer.error();
        if (!answer) return nullptr;
        EXPECT_EQ(answer->status, 200) << route << ": " << answer->body;
        return Json::parse(answer->body, nullptr, false);
    }
    // `taskkill` without /F sends WM_CLOSE to each top-level window of the program: any one
    // of them ends it with status 0, its tray icon gone.
    void expect_close_request_to_end_it(const wchar_t* window_class) {
        ASSERT_NO_FATAL_FAILURE(start());
        testing::WindowsProcess& process = program_->process();
        const HWND window = wait_for_window(process.pid(), window_class, START_DEADLINE);
        ASSERT_NE(window, nullptr) << "the program has no such window";
        const HWND tray = wait_for_window(process.pid(), platform::win32::TRAY_WINDOW_CLASS, 30s);
        ASSERT_NE(tray, nullptr) << "the program shows no tray icon";
        EXPECT_TRUE(icon_is_shown(tray));
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(process.wait_for_exit(EXIT_DEADLINE), DWORD{0});
        EXPECT_FALSE(icon_is_shown(tray)) << "the icon outlived the program";
    }
    fs::path macros_folder() const {
        return testing::appdata_folder_in(folder_.path()) / "Kestrova" / "saved_macros";
    }

    testing::TemporaryFolder folder_{"kestrova-process"};
    std::unique_ptr<testing::ProgramUnderTest> program_;
};

// Ctrl-C only: Wine 8's console server implements no other control event, so
// GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ...) fails there whatever the group. The
// program's console is its own, so the event reaches it alone.
TEST_F(ProgramProcessTest, ServesItsPortAndEndsWithZeroOnCtrlC) {
    ASSERT_NO_FATAL_FAILURE(start());
    testing::WindowsProcess& process = program_->process();

    EXPECT_TRUE(process.wait_for_stdout_line(
        "  Web Interface: http://localhost:" + std::to_string(program_->port()), 10s));

    const auto page = program_->http().get("/");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->header("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(page->body.find("<title>Kestrova</title>"), std::string::npos) << page->body;

    const Json status = get_json("/api/status");
    ASSERT_TRUE(status.is_object()) << status;
    EXPECT_EQ(status["recording"], false);
    EXPECT_EQ(status["event_count"], 0);
    // The backend is picked when the hooks start, 2 s after the page is served.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (get_json("/api/status").value("input", "") != "windows" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(get_json("/api/status")["input"], "windows");

    // Run from the build tree (not packaged), the server logs each request that changes
    // something, before it answers.
    const auto loop = program_->http().post("/api/loop", R"({"action": "enable"})");
    ASSERT_TRUE(loop) << loop.error();
    EXPECT_TRUE(process.wait_for_stdout_line("127.0.0.1 - \"POST /api/loop HTTP/1.1\" 200", 1s));

    ASSERT_TRUE(process.send_console_event(CTRL_C_EVENT)) << "error " << GetLastError();
    EXPECT_EQ(process.wait_for_exit(EXIT_DEADLINE), DWORD{0});
}

TEST_F(ProgramProcessTest, NonAsciiMacroNameSavesListsLoadsAndDeletes) {
    // Written before the start, as a copy from another computer would be.
    fs::create_directories(macros_folder());
    std::ofstream(macros_folder() / "seed.json", std::ios::binary) << SEED_MACRO;
    ASSERT_NO_FATAL_FAILURE(start());

    ASSERT_EQ(post_json("/api/load", {{"name", "seed"}})["success"], true);
    const Json saved = post_json("/api/save", {{"name", UNICODE_NAME}});
    EXPECT_EQ(saved["success"], true) << saved;
    EXPECT_EQ(saved["name"], UNICODE_NAME);

    // Named in UTF-16 as Explorer shows it, not in the ANSI code page's guess.
    const std::wstring file = (macros_folder() / UNICODE_FILE_NAME).wstring();
    EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

    const Json listed = get_json("/api/macros");
    ASSERT_TRUE(listed.is_array()) << listed;
    const auto entry = std::find_if(listed.begin(), listed.end(), [](const Json& macro) {
        return macro.value("name", "") == UNICODE_NAME;
    });
    ASSERT_NE(entry, listed.end()) << listed;
    EXPECT_EQ((*entry)["stats"]["event_count"], 4);

    ASSERT_EQ(post_json("/api/clear", Json::object())["event_count"], 0);
    const Json loaded = post_json("/api/load", {{"name", UNICODE_NAME}});
    EXPECT_EQ(loaded["success"], true) << loaded;
    EXPECT_EQ(loaded["status"]["event_count"], 4) << loaded;

    EXPECT_EQ(post_json("/api/delete", {{"name", UNICODE_NAME}})["success"], true);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    const Json after = get_json("/api/macros");
    EXPECT_EQ(
        std::count_if(after.begin(), after.end(),
                      [](const Json& macro) { return macro.value("name", "") == UNICODE_NAME; }),
        0)
        << after;
    EXPECT_TRUE(program_->process().running());
}

TEST_F(ProgramProcessTest, CloseRequestToTheSessionWindowEndsItWithZero) {
    expect_close_request_to_end_it(L"KestrovaSessionEnd");
}

TEST_F(ProgramProcessTest, CloseRequestToTheTrayWindowEndsItWithZero) {
    expect_close_request_to_end_it(platform::win32::TRAY_WINDOW_CLASS);
}

// Names Windows cannot hold as a plain file are refused with a reason and write nothing;
// names that differ in case only are one file, as in Explorer.
TEST_F(ProgramProcessTest, SavesRefuseNamesWindowsCannotHold) {
    fs::create_directories(macros_folder());
    std::ofstream(macros_folder() / "seed.json", std::ios::binary) << SEED_MACRO;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(post_json("/api/load", {{"name", "seed"}})["success"], true);

    const std::string device =
        "Macro name must not be a device name of Windows (CON, PRN, AUX, NUL, COM0-COM9, "
        "LPT0-LPT9), with or without an extension";
    const std::pair<std::string, std::string> refused[] = {
        {"nul.txt", device},
        {"COM1", device},
        {"lpt\xC2\xB9", device},
        {"a<b", "Macro name must not contain \"<\""},
        {"why?", "Macro name must not contain \"?\""},
        {"trail.", "Macro name must not end with a dot or a space"},
        {"trail ", "Macro name must not end with a dot or a space"},
        {std::string(250, 'x'), "Macro name is too long for a file name on this system"},
    };
    for (const auto& [name, reason] : refused) {
        const Json answer = post_json("/api/save", {{"name", name}});
        EXPECT_EQ(answer["success"], false) << name;
        EXPECT_EQ(answer["error"], reason) << name;
    }
    std::vector<std::wstring> files;
    for (const auto& entry : fs::directory_iterator(macros_folder()))
        files.push_back(entry.path().filename().wstring());
    EXPECT_EQ(files, std::vector<std::wstring>{L"seed.json"});

    EXPECT_EQ(post_json("/api/save", {{"name", "foo"}})["success"], true);
    EXPECT_EQ(post_json("/api/save", {{"name", "Foo"}})["success"], true);
    const Json listed = get_json("/api/macros");
    EXPECT_EQ(listed.size(), 2u) << listed;  // seed, and one of foo and Foo
    EXPECT_TRUE(program_->process().running());
}

}  // namespace
}  // namespace kestrova
