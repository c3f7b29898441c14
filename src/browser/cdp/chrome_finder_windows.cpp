// Finding the browser on Windows: QUINT_CHROME, then Google Chrome, then Microsoft Edge (a
// Chromium that speaks the same DevTools pipe and takes the same profiles and flags; every
// Windows 10 and 11 has it). Each is found the same way: the "App Paths" registration that
// its installer writes (per user, then per machine), then its standard install folders.
#include <windows.h>

#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_finder.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace cdp {

namespace {

struct Candidate {
    const wchar_t* exe;                // the App Paths key's name
    std::vector<const char*> install;  // the folder under each base, then the exe
};

// Chrome first, Edge when Chrome is missing.
const std::vector<Candidate>& candidates() {
    static const std::vector<Candidate> list{
        {L"chrome.exe", {"Google", "Chrome", "Application", "chrome.exe"}},
        {L"msedge.exe", {"Microsoft", "Edge", "Application", "msedge.exe"}},
    };
    return list;
}

std::optional<std::filesystem::path> registered(HKEY root, const wchar_t* exe) {
    const std::wstring key =
        std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
    wchar_t value[4096];
    DWORD size = sizeof value;
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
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

std::vector<std::filesystem::path> install_paths(const Candidate& c) {
    std::vector<std::filesystem::path> out;
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
        if (auto base = platform::env(var); base && !base->empty()) {
            auto p = platform::u8path(*base);
            for (const char* part : c.install) p /= part;
            out.push_back(p);
        }
    }
    return out;
}

}  // namespace

const std::vector<std::string>& chrome_names() {
    static const std::vector<std::string> names{"chrome.exe", "msedge.exe"};
    return names;
}

const std::vector<std::filesystem::path>& chrome_paths() {
    static const std::vector<std::filesystem::path> paths = [] {
        std::vector<std::filesystem::path> all;
        for (const auto& c : candidates()) {
            auto p = install_paths(c);
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    }();
    return paths;
}

std::filesystem::path find_chrome() {
    if (auto forced = chrome_override()) return *forced;
    std::string looked = "QUINT_CHROME (unset)";
    for (const auto& c : candidates()) {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            if (auto p = registered(root, c.exe); p && platform::is_executable(*p)) return *p;
        auto paths = install_paths(c);
        for (const auto& p : paths)
            if (platform::is_executable(p)) return p;
        looked += ", the App Paths registration of " + platform::path_text(c.exe);
        for (const auto& p : paths) looked += ", " + platform::path_text(p);
    }
    throw BrowserError("neither Google Chrome nor Microsoft Edge found; looked for " + looked);
}

}  // namespace cdp
