// The Windows installer (NSIS) and zip of this build, made by the windows_packages_made
// set-up test: installed silently under Wine into a folder of the test's, started from
// there, and uninstalled again.
#include <gtest/gtest.h>
// After windows.h (windows_process.h), which they build on.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <fstream>
#include <iostream>
#include <set>

#include "support/program_under_test.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path PACKAGES = testing::path_from_build(KESTROVA_PACKAGES_DIR);
const fs::path INSTALLER = PACKAGES / KESTROVA_PACKAGE_NAME ".exe";
const fs::path UNPACKED_ZIP = PACKAGES / "zip" / KESTROVA_PACKAGE_NAME;
constexpr auto INSTALL_DEADLINE = 120s;
constexpr auto START_DEADLINE = 60s;
const std::string MARKER = "<!-- served from the installed resources -->";

// Every file below `root`, as relative paths with forward slashes.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(entry.path().lexically_relative(root).generic_string());
    return files;
}

// IMAGE_SUBSYSTEM_WINDOWS_GUI or _CUI from the program's PE header; 0 when unreadable.
WORD subsystem_of(const fs::path& program) {
    std::ifstream file(program, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    file.read(reinterpret_cast<char*>(&dos), sizeof dos);
    IMAGE_NT_HEADERS64 headers{};
    file.seekg(dos.e_lfanew);
    file.read(reinterpret_cast<char*>(&headers), sizeof headers);
    if (!file || dos.e_magic != IMAGE_DOS_SIGNATURE || headers.Signature != IMAGE_NT_SIGNATURE)
        return 0;
    return headers.OptionalHeader.Subsystem;
}

fs::path known_folder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    fs::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
    CoTaskMemFree(path);
    return result;
}

// The installer puts the entry into the all-users Start menu when run as an administrator
// (as under Wine), else into the user's.
std::vector<fs::path> start_menu_entries() {
    std::vector<fs::path> entries;
    for (const KNOWNFOLDERID* folder : {&FOLDERID_CommonPrograms, &FOLDERID_Programs}) {
        const fs::path entry = known_folder(*folder) / "Kestrova" / "Kestrova.lnk";
        std::error_code error;
        if (fs::is_regular_file(entry, error)) entries.push_back(entry);
    }
    return entries;
}

// The program a shortcut starts; empty when it cannot be read.
fs::path shortcut_target(const fs::path& shortcut) {
    fs::path target;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t path[MAX_PATH] = {};
            if (SUCCEEDED(file->Load(shortcut.c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0)))
                target = path;
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return target;
}

bool same_file(const fs::path& one, const fs::path& other) {
    std::error_code error;
    return fs::equivalent(one, other, error);
}

class InstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A space in the folder: the installer reads "/D=" unquoted to the line's end.
        fs::create_directories(folder_.path() / "installer");
        testing::WindowsProcess installer(INSTALLER, L"/S /D=" + install_dir_.wstring(), {},
                                          folder_.path() / "installer");
        ASSERT_TRUE(installer.started()) << installer.start_error();
        ASSERT_EQ(installer.wait_for_exit(INSTALL_DEADLINE), DWORD{0}) << installer.output_report();
        ASSERT_TRUE(fs::is_regular_file(install_dir_ / "Uninstall.exe"));
    }
    void TearDown() override {
        if (HasFailure() && program_) std::cout << program_->process().output_report() << '\n';
        program_.reset();
        // Whatever happened, leave no installation behind in the Wine prefix.
        if (fs::exists(install_dir_ / "Uninstall.exe")) uninstall();
    }

    // NSIS's uninstaller copies itself to the temp folder, starts the copy and returns at
    // once: the files go only when the copy has done its work.
    void uninstall() {
        fs::create_directories(folder_.path() / "uninstaller");
        testing::WindowsProcess uninstaller(install_dir_ / "Uninstall.exe", L"/S", {},
                                            folder_.path() / "uninstaller");
        ASSERT_TRUE(uninstaller.started()) << uninstaller.start_error();
        EXPECT_EQ(uninstaller.wait_for_exit(INSTALL_DEADLINE), DWORD{0});
        EXPECT_TRUE(
            testing::wait_until(INSTALL_DEADLINE, [&] { return !fs::exists(install_dir_); }))
            << "still installed: " << ::testing::PrintToString(files_below(install_dir_));
    }

    testing::TemporaryFolder folder_{"kestrova-installer"};
    fs::path install_dir_ = folder_.path() / "Kestrova Test";
    std::unique_ptr<testing::ProgramUnderTest> program_;
};

TEST_F(InstallerTest, InstallsTheZipsFilesAndAStartMenuEntryForTheProgramWithoutConsole) {
    std::set<std::string> expected = files_below(UNPACKED_ZIP);
    for (const char* file :
         {"bin/kestrova.exe", "bin/kestrovaw.exe", "share/kestrova/templates/index.html"})
        EXPECT_EQ(expected.count(file), 1u) << file << " is not in the zip";
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const std::string& file) {
        return file.starts_with("share/kestrova/static/");
    }));
    expected.insert("Uninstall.exe");
    EXPECT_EQ(files_below(install_dir_), expected);

    EXPECT_EQ(subsystem_of(install_dir_ / "bin" / "kestrovaw.exe"), IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(subsystem_of(install_dir_ / "bin" / "kestrova.exe"), IMAGE_SUBSYSTEM_WINDOWS_CUI);

    const std::vector<fs::path> entries = start_menu_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(same_file(shortcut_target(entries.front()), install_dir_ / "bin" / "kestrovaw.exe"))
        << shortcut_target(entries.front());
}

TEST_F(InstallerTest, InstalledProgramRunsInPackagedModeFromItsInstalledResources) {
    std::ofstream(install_dir_ / "share" / "kestrova" / "templates" / "index.html", std::ios::app)
        << MARKER;
    fs::create_directories(folder_.path() / "run");
    program_ = std::make_unique<testing::ProgramUnderTest>(install_dir_ / "bin" / "kestrova.exe",
                                                           folder_.path() / "run");
    ASSERT_TRUE(program_->process().started()) << program_->process().start_error();
    ASSERT_TRUE(program_->wait_until_serving(START_DEADLINE));

    const auto page = program_->http().get("/");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(MARKER), std::string::npos);
    EXPECT_EQ(program_->http().get("/static/kestrova.css")->status, 200);

    // Packaged, the server keeps its request log to itself; the line would be written
    // before the answer is sent.
    const auto loop = program_->http().post("/api/loop", R"({"action": "enable"})");
    ASSERT_TRUE(loop) << loop.error();
    EXPECT_EQ(loop->status, 200);
    EXPECT_EQ(program_->process().stdout_text().find("POST /api/loop"), std::string::npos);

    EXPECT_TRUE(fs::is_directory(testing::appdata_folder_in(folder_.path() / "run") / "Kestrova" /
                                 "saved_macros"));
    ASSERT_TRUE(program_->process().send_console_event(CTRL_C_EVENT)) << GetLastError();
    EXPECT_EQ(program_->process().wait_for_exit(20s), DWORD{0});
}

TEST_F(InstallerTest, UninstallerRemovesTheProgramAndItsStartMenuEntry) {
    ASSERT_EQ(start_menu_entries().size(), 1u);
    uninstall();
    EXPECT_TRUE(start_menu_entries().empty());
}

}  // namespace
}  // namespace kestrova
