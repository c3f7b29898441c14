// Finding Chrome on Windows: QUINT_CHROME, then the "App Paths" registration that Chrome's
// installer writes (per user, then per machine), then the standard install folders.
#include <windows.h>

#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_finder.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace cdp {

namespace {

constexpr const wchar_t* APP_PATHS_KEY =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";

std::optional<std::filesystem::path> registered(HKEY root) {
    wchar_t value[4096];
    DWORD size = sizeof value;
    if (RegGetValueW(root, APP_PATHS_KEY, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(value);
    // The installer writes the bare path (REG_EXPAND_SZ values arrive expanded); a quoted
    // one is accepted too.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
        text = text.substr(1, text.size() - 2);
    if (text.empty()) return std::nullopt;
    return std::filesystem::path(text);
}

std::vector<std::filesystem::path> install_paths() {
    std::vector<std::filesystem::path> out;
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
        if (auto base = platform::env(var); base && !base->empty())
            out.push_back(platform::u8path(*base) / "Google" / "Chrome" / "Application" /
                          "chrome.exe");
    }
    return out;
}

}  // namespace

const std::vector<std::string>& CHROME_NAMES() {
    static const std::vector<std::string> names{"chrome.exe"};
    return names;
}

const std::vector<std::filesystem::path>& CHROME_PATHS() {
    static const std::vector<std::filesystem::path> paths = install_paths();
    return paths;
}

std::filesystem::path find_chrome() {
    if (auto forced = chrome_override()) return *forced;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        if (auto p = registered(root); p && platform::is_executable(*p)) return *p;
    auto paths = install_paths();
    for (const auto& p : paths)
        if (platform::is_executable(p)) return p;
    std::string looked = "QUINT_CHROME (unset), the App Paths registration of chrome.exe";
    for (const auto& p : paths) looked += ", " + platform::path_text(p);
    throw BrowserError("no Chrome browser found; looked for " + looked);
}

}  // namespace cdp
