#include "shell/view_cli.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/json_util.hpp"
#include "app/paths.hpp"
#include "bridge/show_view.hpp"
#include "platform/desktop.hpp"
#include "platform/path_text.hpp"
#include "shell/owner.hpp"

namespace shell {

namespace {

using namespace std::chrono_literals;

// A window-less owner is a command-line or scheduled run finishing its notices; the
// click waits that long for it to let the data folder go.
constexpr auto OWNER_WAIT = 5min;

std::mutex g_mu;  // guards g_start_view
std::string g_start_view;

// True when no process holds the data folder's lock (taken and let go again here), or when
// it cannot be taken at all (the window's start then says why).
bool no_owner(const std::filesystem::path& dir) {
    try {
        return DataFolderOwner::try_take(dir) != nullptr;
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace

int show_view_cli(const std::string& view) {
    if (!bridge::is_view_name(view)) {
        std::cerr << "quintvale: the window has no view named \"" << view << "\"" << std::endl;
        return 1;
    }
    platform::let_others_take_foreground();
    const auto dir = app::DATA_DIR();
    const std::atomic<bool> never{false};
    const auto give_up = std::chrono::steady_clock::now() + OWNER_WAIT;
    for (;;) {
        std::ostringstream answer;
        if (auto code = forward_call(dir, "show_view", Json::array({view}), answer, never)) {
            auto result = app::parse_outside_json(answer.str()).value;
            if (*code == 0 && result.is_object() && result.value("window", false)) return 0;
        } else if (no_owner(dir)) {
            // This process opens the window.
            std::lock_guard lock(g_mu);
            g_start_view = view;
            return -1;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            std::cerr << "quintvale: another Quintvale process holds " << platform::path_text(dir)
                      << " and shows no window" << std::endl;
            return 1;
        }
        std::this_thread::sleep_for(500ms);
    }
}

std::string start_view() {
    std::lock_guard lock(g_mu);
    return g_start_view;
}

}  // namespace shell
