#include "bridge/update_commands.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/json_util.hpp"
#include "app/version.hpp"
#include "bridge/site_texts_commands.hpp"
#include "net/updater.hpp"
#include "platform/system.hpp"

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
    Json s = {{"state", state}, {"current", app::APP_VERSION}};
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

// The size of the build that the manifest names, when it names a whole number.
std::optional<std::uint64_t> size_member(const Json& manifest) {
    if (!manifest.contains("size")) return std::nullopt;
    const auto n = app::whole_number(manifest["size"]);
    if (!n || *n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*n);
}

// The command's answer once the task is over: a refused or failed update answers `ok`
// false with its reason, so a script calling it sees the failure (exit status 1).
Json refused(const std::string& reason) {
    return Json{{"ok", false}, {"reason", reason}};
}

void update_task(UpdateCommands& updates, WorkerSlot& slot, LogStream& log, bool silent,
                 const net::UpdaterDeps& deps) {
    updates.update_status_set(status_of("checking"));
    if (!silent) log.log("⭯ Checking for updates…");
    update_site_texts(
        updates.context(), [&log](std::string_view l) { log.log(l); }, silent);
    std::optional<Json> manifest;
    try {
        manifest = net::check(net::UPDATE_URL(), app::APP_VERSION);
    } catch (const std::exception& e) {
        if (!silent) log.log(std::string("  update check failed: ") + e.what());
        Json s = status_of("failed");
        s["message"] = std::string("update check failed: ") + e.what();
        updates.update_status_set(std::move(s));
        slot.set_outcome(refused(std::string("update check failed: ") + e.what()));
        return;
    }
    if (!manifest) {
        if (!silent) log.log(std::string("  You are up to date (v") + app::APP_VERSION + ").");
        updates.update_status_set(status_of("up_to_date"));
        slot.set_outcome(
            Json{{"ok", true}, {"state", "up_to_date"}, {"current", app::APP_VERSION}});
        return;
    }
    const std::string ver = net::manifest_version(*manifest);
    if (auto managed = managed_note(deps)) {
        log.log("  Update v" + ver + " available — " + *managed);
        Json status = managed_status(*manifest, *managed);
        slot.set_outcome(refused(status["message"].get<std::string>()));
        updates.update_status_set(std::move(status));
        return;
    }
    log.log("  ⬇ Update v" + ver + " available — downloading + installing…");
    log.set_status("Updating to v" + ver + "…", "accent");
    updates.update_status_set(status_of("downloading", *manifest));
    try {
        net::download_and_apply(
            app::get_str(*manifest, "url"), [&log](std::string_view l) { log.log(l); },
            text_member(*manifest, "sha256"), app::get_bool(*manifest, "installer", false),
            net::ReleaseClaim{ver, text_member(*manifest, "signature"), size_member(*manifest)},
            deps);
    } catch (const std::exception& e) {
        log.log(std::string("  update failed: ") + e.what());
        Json s = status_of("failed", *manifest);
        s["message"] = std::string("update failed: ") + e.what();
        updates.update_status_set(std::move(s));
        slot.set_outcome(refused(std::string("update failed: ") + e.what()));
        return;
    }
    log.log(
        "  ✅ Installer chal gaya — app abhi band ho rahi hai; update install ho ke khud dobara "
        "khul jayegi…");
    updates.update_status_set(status_of("restarting", *manifest));
    (deps.clock ? *deps.clock : app::real_clock()).sleep_for(CLOSE_DELAY, nullptr);
    updates._close_for_update();
}

}  // namespace

Json UpdateCommands::check_updates(const Json& silent) {
    std::lock_guard lock(ctx_.slot_mu);
    // The update closes the program at its end: never while another task holds the slot.
    if (ctx_.posting.busy())
        return Json{{"ok", false}, {"reason", "A task is running. Stop it first."}};
    const bool quiet = app::truthy(silent);
    ctx_.posting.spawn(
        [this, quiet] { update_task(*this, ctx_.posting, ctx_.log, quiet, ctx_.opts.updater); },
        "Checking updates…", "accent");
    return Json{{"ok", true}};
}

Json UpdateCommands::update_status() {
    std::lock_guard lock(update_mu_);
    Json s = update_status_;
    s["current"] = app::APP_VERSION;
    return s;
}

void UpdateCommands::update_status_set(Json status) {
    std::lock_guard lock(update_mu_);
    update_status_ = std::move(status);
}

void UpdateCommands::_close_for_update() {
    if (ctx_.opts.close_for_update) return ctx_.opts.close_for_update();
    if (ctx_.shared.window) ctx_.shared.window->close();
    std::fflush(nullptr);
    std::_Exit(0);
}

void UpdateCommands::startup_update_check() {
    // Detached: the check never keeps the program open, and it only logs.
    std::thread([this] {
        std::this_thread::sleep_for(STARTUP_DELAY);
        try {
            if (auto manifest = net::check(net::UPDATE_URL(), app::APP_VERSION)) {
                const std::string ver = net::manifest_version(*manifest);
                if (auto managed = managed_note({})) {
                    update_status_set(managed_status(*manifest, *managed));
                    ctx_.log.log("🔔 Update v" + ver + " available — " + *managed);
                } else {
                    update_status_set(status_of("available", *manifest));
                    ctx_.log.log("🔔 Update v" + ver +
                                 " available — press 'Check updates' to install.");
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
