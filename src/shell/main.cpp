#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/paths.hpp"
#include "bridge/api.hpp"
#include "platform/desktop.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"
#include "shell/cli.hpp"
#include "shell/owner.hpp"
#include "shell/view_cli.hpp"
#include "shell/window.hpp"

int main(int argc, char** argv) {
    platform::use_utf8_console_output();
    int rc = shell::run_cli(platform::utf8_arguments(argc, argv));
    if (rc >= 0) return rc;
    // The window owns the data folder while it is open; a second process would save over
    // its changes.
    auto dir = app::DATA_DIR();
    std::unique_ptr<shell::DataFolderOwner> owner;
    try {
        owner = shell::DataFolderOwner::try_take(dir);
        if (!owner) {
            auto pid = shell::owner_pid(dir);
            std::string text = "Quintvale already runs on " + platform::path_text(dir) +
                               (pid ? " (process " + std::to_string(*pid) + ")" : std::string()) +
                               "; close it, or wait for its command-line call to end.";
            std::cerr << "quintvale: " << text << std::endl;
            try {
                platform::desktop_notify("Quintvale", text);
            } catch (const std::exception&) {
            }
            return 1;
        }
    } catch (const std::exception& e) {
        // Without the lock a second process could save over the window's changes.
        const std::string text = shell::lock_refusal(e.what());
        std::cerr << "quintvale: " << text << std::endl;
        try {
            platform::desktop_notify("Quintvale", text);
        } catch (const std::exception&) {
        }
        return 1;
    }
    // Never destroyed: when the window closes, tasks that did not end within the grace
    // period end with the process instead of being waited for.
    auto* api = new bridge::Api();
    if (const auto view = shell::start_view(); !view.empty()) api->show_view(view);
    if (owner) {
        try {
            owner->serve(*api);
        } catch (const std::exception& e) {
            std::cerr << "quintvale: command-line calls cannot reach the window: " << e.what()
                      << std::endl;
        }
    }
    int code = shell::run_window(*api);
    std::fflush(nullptr);
    platform::restore_console_output();
    std::_Exit(code);
}
