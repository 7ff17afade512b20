#include "fake_browser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace kestrova::testing {

FakeBrowser::FakeBrowser() {
    char folder_template[] = "/tmp/kestrova-browser-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = folder_template;
    script_ = folder_ / "browser";
    log_ = folder_ / "opened.txt";
    std::ofstream(script_) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n";
    chmod(script_.c_str(), 0755);
}

FakeBrowser::~FakeBrowser() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> FakeBrowser::opened_urls() const {
    std::vector<std::string> urls;
    std::ifstream log(log_);
    for (std::string line; std::getline(log, line);) urls.push_back(line);
    return urls;
}

bool FakeBrowser::wait_for_opened(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (opened_urls().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace kestrova::testing
