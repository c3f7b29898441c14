#include "bridge/updates.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/json_util.hpp"
#include "bridge/api.hpp"
#include "bridge/window.hpp"
#include "net/updater.hpp"
#include "platform/platform.hpp"

namespace bridge {

namespace {

using namespace std::chrono_literals;

constexpr auto STARTUP_DELAY = 3s;
constexpr auto CLOSE_DELAY = 1500ms;

// The manifest's release notes, when it has any, for the window to show.
Json notes_of(const Json& manifest) {
    const Json* n = manifest.contains("notes") ? &manifest["notes"] : nullptr;
    if (!n || !(n->is_string() || n->is_array())) return nullptr;
    return *n;
}

Json status_of(const char* state, const Json& manifest = nullptr) {
    Json s = {{"state", state}, {"current", APP_VERSION}};
    if (manifest.is_object()) {
        s["version"] = net::manifest_version(manifest);
        s["notes"] = notes_of(manifest);
    }
    return s;
}

// A text member of the manifest without surrounding blanks; absent when missing or empty.
std::optional<std::string> text_member(const Json& manifest, const char* key) {
    if (!manifest.contains(key) || !manifest[key].is_string()) return std::nullopt;
    std::string v = app::trim(manifest[key].get<std::string>());
    if (v.empty()) return std::nullopt;
    return v;
}

// Where the package manager updates this copy, the sentence that says so.
std::optional<std::string> managed_note(const net::UpdaterDeps& deps) {
    try {
        return net::package_manager_note(deps);
    } catch (const std::exception&) {
        // Where the program runs from is unknown: download_and_apply says so.
        return std::nullopt;
    }
}

Json managed_status(const Json& manifest, const std::string& note) {
    Json s = status_of("managed", manifest);
    s["message"] = "Version " + net::manifest_version(manifest) + " is available — " + note;
    return s;
}

void update_task(Api& api, bool silent, const net::UpdaterDeps& deps) {
    api._update_status_set(status_of("checking"));
    if (!silent) api.log("⭯ Checking for updates…");
    std::optional<Json> manifest;
    try {
        manifest = net::check(net::UPDATE_URL(), APP_VERSION);
    } catch (const std::exception& e) {
        if (!silent) api.log(std::string("  update check failed: ") + e.what());
        Json s = status_of("failed");
        s["message"] = std::string("update check failed: ") + e.what();
        api._update_status_set(std::move(s));
        return;
    }
    if (!manifest) {
        if (!silent) api.log(std::string("  You are up to date (v") + APP_VERSION + ").");
        api._update_status_set(status_of("up_to_date"));
        return;
    }
    const std::string ver = net::manifest_version(*manifest);
    if (auto managed = managed_note(deps)) {
        api.log("  Update v" + ver + " available — " + *managed);
        api._update_status_set(managed_status(*manifest, *managed));
        return;
    }
    api.log("  ⬇ Update v" + ver + " available — downloading + installing…");
    api._status_set("Updating to v" + ver + "…", "accent");
    api._update_status_set(status_of("downloading", *manifest));
    try {
        net::download_and_apply(
            app::get_str(*manifest, "url"), [&api](std::string_view l) { api.log(l); },
            text_member(*manifest, "sha256"), app::get_bool(*manifest, "installer", false),
            net::ReleaseClaim{ver, text_member(*manifest, "signature")}, deps);
    } catch (const std::exception& e) {
        api.log(std::string("  update failed: ") + e.what());
        Json s = status_of("failed", *manifest);
        s["message"] = std::string("update failed: ") + e.what();
        api._update_status_set(std::move(s));
        return;
    }
    api.log(
        "  ✅ Installer chal gaya — app abhi band ho rahi hai; update install ho ke khud dobara "
        "khul jayegi…");
    api._update_status_set(status_of("restarting", *manifest));
    (deps.clock ? *deps.clock : app::real_clock()).sleep_for(CLOSE_DELAY, nullptr);
    api._close_for_update();
}

}  // namespace

Json Api::check_updates(const Json& silent) {
    std::lock_guard lock(slot_mu_);
    // The update closes the program at its end: never while another task holds the slot.
    if (_busy()) return Json{{"ok", false}, {"reason", "A task is running. Stop it first."}};
    const bool quiet = app::truthy(silent);
    _spawn([this, quiet] { update_task(*this, quiet, opts_.updater); }, "Checking updates…",
           "accent");
    return Json{{"ok", true}};
}

Json Api::update_status() {
    std::lock_guard lock(update_mu_);
    Json s = update_status_;
    s["current"] = APP_VERSION;
    return s;
}

void Api::_update_status_set(Json status) {
    std::lock_guard lock(update_mu_);
    update_status_ = std::move(status);
}

void Api::_close_for_update() {
    if (opts_.close_for_update) return opts_.close_for_update();
    if (window_) static_cast<Window*>(window_)->close();
    std::fflush(nullptr);
    std::_Exit(0);
}

void startup_update_check(Api& api) {
    // Detached: the check never keeps the program open, and it only logs.
    std::thread([&api] {
        std::this_thread::sleep_for(STARTUP_DELAY);
        try {
            if (auto manifest = net::check(net::UPDATE_URL(), APP_VERSION)) {
                const std::string ver = net::manifest_version(*manifest);
                if (auto managed = managed_note({})) {
                    api._update_status_set(managed_status(*manifest, *managed));
                    api.log("🔔 Update v" + ver + " available — " + *managed);
                } else {
                    api._update_status_set(status_of("available", *manifest));
                    api.log("🔔 Update v" + ver + " available — press 'Check updates' to install.");
                }
            }
        } catch (const std::exception&) {
            // The start-up check is silent: a failure waits for the user's own check.
        }
        // The TLS set-up's and the answer's temporaries were freed into this thread's own
        // heap, which nothing uses once the check is over.
        platform::release_free_memory();
    }).detach();
}

}  // namespace bridge
