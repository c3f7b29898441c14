#include "browser/launch.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_messages.hpp"
#include "browser/profiles.hpp"
#include "platform/system.hpp"

namespace browser {

const std::vector<std::string>& NOTHROTTLE() {
    static const std::vector<std::string> flags{
        "--disable-backgrounding-occluded-windows", "--disable-renderer-backgrounding",
        "--disable-background-timer-throttling", "--disable-features=CalculateNativeWinOcclusion"};
    return flags;
}

namespace {

std::vector<std::string> window_set(std::vector<std::string> flags) {
    flags.push_back("--disable-blink-features=AutomationControlled");
    flags.insert(flags.end(), NOTHROTTLE().begin(), NOTHROTTLE().end());
    return flags;
}

void add_once(std::vector<std::string>& flags, const std::string& flag) {
    if (std::find(flags.begin(), flags.end(), flag) == flags.end()) flags.push_back(flag);
}

// The pause between two launch attempts on a locked profile; not scaled by SPEED.
constexpr std::chrono::seconds LOCK_RETRY_PAUSE{3};
constexpr int LOCK_RETRIES = 3;

}  // namespace

const std::vector<std::string>& OFFSCREEN() {
    static const auto flags =
        window_set({"--window-position=-32000,-32000", "--window-size=1280,900"});
    return flags;
}

const std::vector<std::string>& VISIBLE() {
    static const auto flags = window_set({"--window-position=40,40", "--window-size=1200,840"});
    return flags;
}

const std::vector<std::string>& BARE() {
    static const std::vector<std::string> flags{"--disable-blink-features=AutomationControlled"};
    return flags;
}

bool _is_rdp() {
    return platform::is_remote_session();
}

const std::vector<std::string>& UNSEEN() {
    static const std::vector<std::string> flags{
        "--disable-sync",
        "--disable-features=SpareRendererForSitePerProcess,WebUIOmniboxPopup,WebUIOmniboxAimPopup,"
        "Translate"};
    return flags;
}

std::vector<std::string> launch_flags(const std::vector<std::string>& args, bool rdp) {
    std::vector<std::string> flags = args;
    const bool offscreen = std::find(args.begin(), args.end(), OFFSCREEN().front()) != args.end();
    add_once(flags, "--mute-audio");
    if (rdp) {
        // Software rendering, so that the off-screen window still paints without a GPU.
        for (const char* f :
             {"--disable-gpu", "--disable-gpu-compositing", "--use-angle=swiftshader"})
            add_once(flags, f);
    }
    if (offscreen)
        for (const auto& f : UNSEEN()) add_once(flags, f);
    return flags;
}

std::unique_ptr<cdp::Browser> _launch(const std::string& profile_name,
                                      const std::vector<std::string>& args) {
    auto dir = _profile_dir(profile_name);
    _seed_prefs(dir);
    cdp::LaunchOptions opts;
    opts.user_data_dir = dir;
    opts.args = launch_flags(args, _is_rdp());
    opts.viewport = VP;
    try {
        return cdp::Browser::launch(opts);
    } catch (const cdp::BrowserError& e) {
        if (!cdp::profile_in_use(e.what())) throw;
        std::string last = e.what();
        for (int attempt = 0; attempt < LOCK_RETRIES; ++attempt) {
            _kill_stale_chrome(dir);
            std::this_thread::sleep_for(LOCK_RETRY_PAUSE);
            try {
                return cdp::Browser::launch(opts);
            } catch (const cdp::BrowserError& again) {
                last = again.what();
                if (!cdp::profile_in_use(last)) break;
            }
        }
        throw cdp::BrowserError(last);
    }
}

bool _logged_in(cdp::Browser& browser) {
    for (const auto& c : browser.cookies())
        if (c.name == "c_user" && !c.value.empty()) return true;
    return false;
}

}  // namespace browser
