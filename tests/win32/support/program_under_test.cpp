#include "program_under_test.h"

#include "platform/win32/wide_text.h"

namespace kestrova::testing {
namespace {

using namespace std::chrono_literals;

}  // namespace

std::filesystem::path appdata_folder_in(const std::filesystem::path& folder) {
    return folder / "AppData" / "Roaming";
}

ProgramUnderTest::ProgramUnderTest(const std::filesystem::path& program,
                                   const std::filesystem::path& folder)
    : appdata_(appdata_folder_in(folder)),
      port_(free_loopback_port()),
      http_("127.0.0.1", port_, 10s) {
    const std::filesystem::path profile = folder / "profile";
    std::filesystem::create_directories(appdata_);
    std::filesystem::create_directories(profile);
    const auto utf8 = [](const std::filesystem::path& path) {
        return platform::win32::utf8_from_wide(path.wstring());
    };
    const WindowsEnvironment environment = {
        {"KESTROVA_PORT", std::to_string(port_)},
        {"APPDATA", utf8(appdata_)},
        {"USERPROFILE", utf8(profile)},
        {"KESTROVA_BROWSER", utf8(path_from_build(KESTROVA_STAND_IN_BROWSER))},
        {"KESTROVA_UPDATE_URL", ""},
    };
    process_ = std::make_unique<WindowsProcess>(program, L"", environment, folder);
}

bool ProgramUnderTest::wait_until_serving(std::chrono::milliseconds timeout) {
    if (!process_->started()) return false;
    return wait_until(timeout,
                      [&] {
                          if (!process_->running()) return true;
                          const HttpResult answer = http_.get("/api/status");
                          return answer && answer->status == 200;
                      }) &&
           process_->running();
}

}  // namespace kestrova::testing
