#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::testing {

// A stand-in browser for the program's KESTROVA_BROWSER: a script in a folder of its own
// that writes down every address it is asked to open.
class FakeBrowser {
public:
    FakeBrowser();
    ~FakeBrowser();
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    std::string command() const { return script_.string(); }
    std::vector<std::string> opened_urls() const;
    // Waits until at least `count` addresses were opened; false on time-out.
    bool wait_for_opened(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path script_;
    std::filesystem::path log_;
};

}  // namespace kestrova::testing
