/*
 * Builds pretend installations from temporary folders, environment variables and per-user registry
 * entries, then checks which browser find_chrome picks. QUINT_CHROME comes first, then Chrome's
 * registration and install folders, then Edge's; when all fail, a BrowserError lists what was
 * searched. Inner blocks end the life of a variable or registration so that the next source in
 * line is uncovered, which makes the order of the steps part of each test. The launch test only
 * reads the standard flags.
 */
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <algorithm>

#include "browser/cdp/browser.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_finder.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"
#include "win_test_support.hpp"

using wintest::ScopedEnv;

namespace {

// Ends in a backslash because the executable's name is appended directly to form the key.
const std::wstring APP_PATHS = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// The per-user App Paths registration of a browser (chrome.exe by default), removed again
// at the end.
class Registration {
  public:
    explicit Registration(const std::wstring& value, const std::wstring& exe = L"chrome.exe")
        : key_(APP_PATHS + exe) {
        // A null value name writes the key's default value. The size is in bytes and includes the
        // closing zero: a value of 10 characters takes (10 + 1) x 2 = 22 bytes.
        RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), nullptr, REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    ~Registration() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
    // A copy would delete the key in its destructor while the first object still relies on it.
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

  private:
    std::wstring key_;
};

// The file only has to exist at the path, since these tests never start it; the missing parent
// folders are made first.
std::filesystem::path fake_exe(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    wintest::write_bytes(p, "MZ");
    return p;
}

}  // namespace

TEST(ChromeFinder, ForcedThenRegisteredThenInstallFolders) {
    wintest::TempDir dir(L"Chrome \xe9");
    auto forced = fake_exe(dir.path() / "forced" / "chrome.exe");
    auto registered = fake_exe(dir.path() / "registered" / "chrome.exe");
    auto installed =
        fake_exe(dir.path() / "pf" / "Google" / "Chrome" / "Application" / "chrome.exe");
    auto local = fake_exe(dir.path() / "la" / "Google" / "Chrome" / "Application" / "chrome.exe");
    ScopedEnv pf(L"ProgramFiles", (dir.path() / "pf").wstring());
    // This folder is never created, so a browser really installed on the machine cannot be found
    // through it.
    ScopedEnv pf86(L"ProgramFiles(x86)", (dir.path() / "none").wstring());
    ScopedEnv la(L"LOCALAPPDATA", (dir.path() / "la").wstring());
    {
        // Registered with quotes around the path, while the expected result has none: the finder
        // has to strip them.
        Registration reg(L"\"" + registered.wstring() + L"\"");
        {
            // Both sources are valid here, so this shows that the forced path wins. It ends with
            // the block, which leaves the registration to be found next.
            ScopedEnv q(L"QUINT_CHROME", forced.wstring());
            EXPECT_EQ(cdp::find_chrome(), forced);
        }
        ScopedEnv q(L"QUINT_CHROME", std::nullopt);
        EXPECT_EQ(cdp::find_chrome(), registered);
    }
    ScopedEnv q(L"QUINT_CHROME", std::nullopt);
    {
        Registration stale((dir.path() / "uninstalled" / "chrome.exe").wstring());
        EXPECT_EQ(cdp::find_chrome(), installed) << "a registration of a missing file is skipped";
    }
    // With the Program Files copy gone, the one under LOCALAPPDATA is the last left.
    std::filesystem::remove(installed);
    EXPECT_EQ(cdp::find_chrome(), local);
}

// Microsoft Edge when Chrome is missing, found the same way: its registration, then its
// install folders; any Chrome comes first.
TEST(ChromeFinder, EdgeServesWhenChromeIsMissing) {
    wintest::TempDir dir(L"Edge \u0639");
    auto edge_registered = fake_exe(dir.path() / "registered" / "msedge.exe");
    auto edge_installed =
        fake_exe(dir.path() / "pf86" / "Microsoft" / "Edge" / "Application" / "msedge.exe");
    ScopedEnv pf(L"ProgramFiles", (dir.path() / "pf").wstring());
    ScopedEnv pf86(L"ProgramFiles(x86)", (dir.path() / "pf86").wstring());
    ScopedEnv la(L"LOCALAPPDATA", (dir.path() / "la").wstring());
    ScopedEnv q(L"QUINT_CHROME", std::nullopt);
    {
        Registration reg(edge_registered.wstring(), L"msedge.exe");
        EXPECT_EQ(cdp::find_chrome(), edge_registered);
        // Chrome in its install folder wins over Edge's registration.
        auto chrome =
            fake_exe(dir.path() / "la" / "Google" / "Chrome" / "Application" / "chrome.exe");
        EXPECT_EQ(cdp::find_chrome(), chrome);
        std::filesystem::remove(chrome);
    }
    // The registration ended with its block and Chrome was removed, so only Edge's install folder
    // remains.
    EXPECT_EQ(cdp::find_chrome(), edge_installed);
}

TEST(ChromeFinder, NothingFoundNamesWhatWasSearched) {
    wintest::TempDir dir;
    // The only install root that is set, so the folders named in the message have to come from it.
    ScopedEnv pf(L"ProgramFiles", (dir.path() / "pf").wstring());
    ScopedEnv pf86(L"ProgramFiles(x86)", std::nullopt);
    ScopedEnv la(L"LOCALAPPDATA", std::nullopt);
    {
        ScopedEnv q(L"QUINT_CHROME", (dir.path() / "missing.exe").wstring());
        EXPECT_THROW(cdp::find_chrome(), cdp::BrowserError);
    }
    ScopedEnv q(L"QUINT_CHROME", std::nullopt);
    try {
        cdp::find_chrome();
        ADD_FAILURE() << "found a browser in an empty machine";
    } catch (const cdp::BrowserError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("neither Google Chrome nor Microsoft Edge"), std::string::npos) << what;
        EXPECT_NE(what.find("App Paths registration of chrome.exe"), std::string::npos) << what;
        EXPECT_NE(what.find("App Paths registration of msedge.exe"), std::string::npos) << what;
        // The path goes through path_text so that it is compared in text form. "Google" is only
        // the start of Chrome's install path, and a search finds it within the longer one.
        EXPECT_NE(what.find(platform::path_text(dir.path() / "pf" / "Google")), std::string::npos)
            << what;
        EXPECT_NE(what.find(platform::path_text(dir.path() / "pf" / "Microsoft" / "Edge")),
                  std::string::npos)
            << what;
    }
}

// An elevated program (Wine runs every program elevated) starts the browser with its
// sandbox on.
TEST(ChromeLaunch, TheSandboxStaysOnWhenElevated) {
    const auto flags = cdp::Browser::standard_flags();
    // The check holds at either privilege level; the message tells which one a failing run had.
    EXPECT_EQ(std::count(flags.begin(), flags.end(), "--no-sandbox"), 0)
        << "elevated: " << platform::running_as_root();
}
