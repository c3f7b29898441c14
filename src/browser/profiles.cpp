#include "browser/profiles.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "app/json.hpp"
#include "app/paths.hpp"
#include "browser/cdp/browser_error.hpp"
#include "platform/desktop.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace browser {

namespace fs = std::filesystem;

void copy_old_profiles(const fs::path& old_dir, const fs::path& new_dir) {
    std::error_code ec;
    if (!fs::is_directory(old_dir, ec) || fs::exists(new_dir, ec)) return;
    if (fs::equivalent(old_dir, new_dir, ec)) return;
    // A partial copy may remain on failure; the folder then exists and no later start
    // copies again.
    fs::create_directories(new_dir.parent_path(), ec);
    fs::copy(old_dir, new_dir, fs::copy_options::recursive, ec);
}

fs::path PROFILES_DIR() {
    static std::once_flag copied;
    fs::path dir = app::DATA_DIR() / "profiles";
    std::call_once(copied, [&] { copy_old_profiles(app::APP_DIR() / "profiles", dir); });
    return dir;
}

std::optional<std::string> profile_name_problem(const std::string& name) {
    // A profile name comes from the window or the command line; it must stay one folder
    // inside the profiles folder, so separators and "." / ".." are refused.
    if (name == "." || name == ".." ||
        name.find_first_of(std::string("/\\:\0", 4)) != std::string::npos)
        return "invalid profile name: \"" + name + "\"";
    return std::nullopt;
}

fs::path _profile_dir(const std::string& name) {
    if (auto problem = profile_name_problem(name)) throw cdp::BrowserError(*problem);
    fs::path dir = PROFILES_DIR() / platform::u8path(name.empty() ? "default" : name);
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Sessions live in there: only this user may look in.
    platform::make_private(dir.parent_path());
    platform::make_private(dir);
    return dir;
}

void _seed_prefs(const fs::path& profile_dir) {
    try {
        fs::path def = profile_dir / "Default";
        fs::create_directories(def);
        fs::path file = def / "Preferences";
        app::Json prefs = app::Json::object();
        {
            std::ifstream in(file, std::ios::binary);
            if (in) {
                std::stringstream ss;
                ss << in.rdbuf();
                prefs = app::Json::parse(ss.str(), nullptr, false);
                if (prefs.is_discarded() || !prefs.is_object()) prefs = app::Json::object();
            }
        }
        prefs["credentials_enable_service"] = false;
        prefs["credentials_enable_autosignin"] = false;
        if (!prefs.contains("profile") || !prefs["profile"].is_object())
            prefs["profile"] = app::Json::object();
        prefs["profile"]["password_manager_enabled"] = false;
        prefs["profile"]["password_manager_leak_detection"] = false;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << prefs.dump(-1, ' ', false, app::Json::error_handler_t::replace);
    } catch (...) {
        // Seeding only spares the user a password bubble; a launch goes on without it.
    }
}

bool holds_profile(const std::string& command_line, const fs::path& profile_dir) {
    return command_line.find(platform::path_text(profile_dir) + " ") != std::string::npos;
}

namespace {

// Ends the browsers that still hold the folder. Windows asks PowerShell for them; elsewhere
// the process list is searched here.
void end_holders(const fs::path& profile_dir) {
    if (platform::end_stale_chrome(profile_dir)) return;
    const long self = platform::current_pid();
    for (const auto& p : platform::list_processes()) {
        if (p.pid == self || !holds_profile(p.command_line, profile_dir)) continue;
        // Only browser processes: the program name (first word) must name a Chrome or
        // Chromium, so a tool that merely mentions the folder is left alone.
        std::string exe = p.command_line.substr(0, p.command_line.find(' '));
        std::string base = exe.substr(exe.find_last_of('/') + 1);
        if (base.find("chrom") == std::string::npos) continue;
        platform::kill_process(p.pid);
    }
}

}  // namespace

void _kill_stale_chrome(const fs::path& profile_dir) {
    try {
        end_holders(profile_dir);
    } catch (...) {
        // The cleanup is best effort; the launch that follows reports what still fails.
    }
    for (const char* entry : {"SingletonLock", "SingletonCookie", "SingletonSocket"}) {
        std::error_code ec;
        fs::remove(profile_dir / entry, ec);
    }
}

}  // namespace browser
