// The site check: for one account, opens each kind's composer on one of its Pages, walks
// every step with a throw-away item up to the last control (Share, Publish), checks that
// this control is there and enabled, and leaves without pressing it (the draft is
// discarded). A step that fails is kept as a screenshot and the page's HTML.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "app/kinds.hpp"
#include "browser/cdp/tab.hpp"
#include "browser/step_failure.hpp"

namespace browser {

// What one kind of one account came to.
struct KindCheck {
    app::PostKind kind = app::PostKind::reel;
    std::string page_id;
    enum class State { ok, failed, skipped } state = State::ok;
    std::optional<StepFailure> failure;  // failed: the step, what was looked for and seen
    std::string note;                    // skipped: why; failed: the sentence
    std::string screenshot, html;        // failed: the captures' paths ("" when none)
};

struct SiteCheckRequest {
    std::string profile;  // the account id
    struct Item {
        app::PostKind kind;
        std::string page_id;
        std::optional<std::string> file;  // the throw-away item; absent: made or skipped
    };
    std::vector<Item> items;
    bool hidden = true;
    app::LogFn log;
    app::StopFn stop;
    std::filesystem::path capture_dir;  // where a failed step's captures go
};

// Opens one browser on the account's profile and checks each item in turn. Throws when
// the browser cannot be started.
std::vector<KindCheck> check_site_kinds(const SiteCheckRequest& req);

// The names of the buttons the page shows now (visible ones, each once, at most 20).
std::vector<std::string> buttons_on_page(cdp::Tab& tab);

}  // namespace browser
