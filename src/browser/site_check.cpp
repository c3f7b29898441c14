// Walking a composer without publishing: every lookup takes its labels from the site-texts
// table, so a check after a site-texts.json or a pack sees what the next run will see.
#include "browser/site_check.hpp"

#include <fstream>

#include "app/json_util.hpp"
#include "browser/poster.hpp"
#include "browser/poster_budget.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"
#include "platform/path_text.hpp"

namespace browser {

using cdp::Match;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The visible buttons' names, each once.
constexpr const char* BUTTONS_SCRIPT = R"JS((() => {
  const out = [];
  for (const b of document.querySelectorAll('button, [role="button"]')) {
    const r = b.getBoundingClientRect();
    if (!r.width && !r.height) continue;
    const name = (b.getAttribute('aria-label') || b.textContent || '').replace(/\s+/g, ' ').trim();
    if (name && name.length <= 60 && !out.includes(name)) out.push(name);
    if (out.length >= 20) break;
  }
  return out;
})())JS";

// The smallest PNG there is (one white pixel): the throw-away photo of a check.
constexpr unsigned char TINY_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
    0xd7, 0x63, 0xf8, 0xff, 0xff, 0x3f, 0x00, 0x05, 0xfe, 0x02, 0xfe, 0xdc, 0xcc, 0x59,
    0xe7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Typed by the text kind alone; the other kinds put a file in the composer and leave the caption
// empty.
constexpr const char* CHECK_TEXT = "Quintvale site check (never published)";

// The flow of the site-texts table a kind's composer is: the flows are named as the kinds.
std::string flow_of(app::PostKind kind) {
    // The result is the key for the table lookups, so kind_name must spell a kind as the table
    // spells its flow. A name the table lacks gives empty label lists, and control() would then
    // end in control_not_found.
    return std::string(app::kind_name(kind));
}

// A walk of one composer; a step that cannot go on throws Failed.
class Walk {
  public:
    // Not derived from std::exception, so a handler for that type lets it through;
    // check_site_kinds needs its own catch clause for it.
    struct Failed {
        StepFailure failure;
    };

    // Keeps a reference to the poster, which must outlive the walk, but its own copy of the stop
    // function. That function may be empty, which is why it is tested before being called.
    Walk(Poster& poster, app::PostKind kind, const app::StopFn& stop)
        : p_(poster), flow_(flow_of(kind)), stop_(stop) {}

    cdp::Tab& tab() { return p_.tab(); }
    const std::string& flow() const { return flow_; }

    // Reads the page's buttons before throwing, so the failure records what was on screen at that
    // moment, next to the labels that were looked for.
    [[noreturn]] void fail(const std::string& step, StepCause cause,
                           std::vector<std::string> looked_for) {
        StepFailure f{flow_, step, cause, std::move(looked_for), {}, ""};
        try {
            f.seen = buttons_on_page(tab());
        } catch (const std::exception&) {
            // The failure stands without the list.
        }
        throw Failed{std::move(f)};
    }

    // Asks the shared table on each call, so after a reload the next step already uses the new
    // labels.
    std::vector<std::string> labels(const std::string& step) const {
        return site_labels(flow_, step);
    }

    void open(const std::string& page_id, const std::string& composer) {
        p_._open_composer(page_id, composer);
        const auto create = labels("create");
        if (!p_._ensure_created(create)) fail("create", StepCause::control_not_found, create);
        p_._wait_for_composer();
    }

    // Returns after _wait_upload, so the time budget of the control looked for next does not start
    // until that wait is over.
    void attach(const std::string& step, const std::string& file) {
        const auto launchers = labels(step);
        if (!p_._attach_media(file, launchers, flow_))
            fail(step, StepCause::control_not_found, launchers);
        p_._wait_upload();
    }

    // The enabled match of one of `step`'s labels as a button, nearest the end when
    // `last`; waits up to `budget_s` for a disabled one to become enabled.
    std::optional<cdp::Locator> control(const std::string& step, double budget_s, bool last) {
        const auto names = labels(step);
        Budget budget(budget_s);
        bool present = false;
        // The body runs before the budget is tested, so the page is looked at once even with no
        // time to wait.
        do {
            if (stop_ && stop_()) return std::nullopt;
            // Repeated on each pass, because a pop-up can appear, or the layout move, while a
            // disabled button is being waited for.
            p_._dismiss_coachmarks(tab());
            p_._scroll_to_publish(tab());
            // Reset on each pass, so the reported cause describes the last look: a button seen
            // early but gone at the end counts as not found.
            present = false;
            // Labels are tried in table order, and a disabled match does not stop the search. With
            // "Share" disabled and "Publish" enabled, the Publish button is returned in the same
            // pass.
            for (const auto& name : names) {
                auto matches = tab().role("button", name, Match::exact);
                int n = 0;
                try {
                    n = matches.count();
                } catch (const std::exception&) {
                    // A count that throws is taken as no match for this pass; the loop tries again
                    // while budget is left.
                    n = 0;
                }
                if (n == 0) continue;
                present = true;
                auto enabled =
                    last ? Poster::_last_enabled(matches) : Poster::_any_enabled(matches);
                if (enabled) return enabled;
            }
            wait_ms(_w(1500));
        } while (budget.left());
        fail(step, present ? StepCause::stayed_disabled : StepCause::control_not_found, names);
    }

    // "Next" until none is left, as the reel composer's steps go.
    void next_steps() {
        const auto names = labels("next");
        // Six rounds at most, so a Next button that never goes away cannot hold the walk forever.
        for (int step = 0; step < 6; ++step) {
            if (stop_ && stop_()) return;
            // Counts disabled matches too. A disabled Next is therefore handed to control(), which
            // waits for it, while no Next at all means the last step is reached.
            int present = 0;
            for (const auto& n : names) present += tab().role("button", n, Match::exact).count();
            if (present == 0) return;
            auto next = control("next", _ws(300), true);
            if (!next) return;
            next->scroll_into_view(2s);
            next->click(6s);
            // Gives the click time to take effect before the next round counts the Next buttons
            // again.
            wait_ms(_w(2500));
        }
    }

    void type_text(const std::string& text) {
        auto editor = tab().editor();
        // The editor comes from tab().editor(), not from the table; the "caption" entries serve
        // only to fill in the failure.
        if (editor.count() == 0) fail("caption", StepCause::control_not_found, labels("caption"));
        editor.click();
        tab().keyboard().type(text, key_delay(4), [this] { return stop_ && stop_(); });
    }

    // Leaves without publishing: the dialog closed, a draft discarded, the page left.
    void leave() {
        try {
            tab().press("Escape");
            wait_ms(_w(600));
            // Discard labels belong to the shared "composer" flow rather than to flow_, since no
            // kind's own flow has such a step. The first label with a match is clicked and the
            // rest are passed over.
            for (const auto& l : site_labels("composer", "discard")) {
                auto b = tab().role("button", l, Match::exact);
                if (b.count() > 0) {
                    b.first().click(3s);
                    wait_ms(_w(600));
                    break;
                }
            }
            tab().navigate("about:blank");
        } catch (const std::exception&) {
            // Nothing was pressed that publishes; the next navigation leaves it anyway.
        }
    }

  private:
    Poster& p_;
    std::string flow_;
    app::StopFn stop_;
};

// An error from making the folder is not reported by itself: if the file then cannot be opened,
// the result is "", which callers read as no file.
std::string write_capture(const fs::path& file, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? platform::path_text(file) : "";
}

// Digits and a dash only, so the result can be part of a file name.
std::string stamp() {
    return app::format_local(app::to_local(std::chrono::system_clock::now()), "%Y%m%d-%H%M%S");
}

// The walk of one kind up to its last control.
void walk(Walk& w, const SiteCheckRequest::Item& item, const std::string& file) {
    // The value control() returns is not used: finding the enabled button is the check, and
    // nothing here clicks it. Reel and story look for "share" from the end of the page, the others
    // take any enabled "publish".
    switch (item.kind) {
        case app::PostKind::reel:
            w.open(item.page_id, "reels_composer");
            w.attach("add_video", file);
            w.next_steps();
            w.control("share", _ws(60), true);
            return;
        case app::PostKind::video:
            w.open(item.page_id, "composer");
            w.attach("add_video", file);
            // Four times the budget of the photo and text walks, as Publish may stay disabled
            // while the video is processed.
            w.control("publish", _ws(240), false);
            return;
        case app::PostKind::image:
            w.open(item.page_id, "composer");
            w.attach("add_photo", file);
            w.control("publish", _ws(60), false);
            return;
        case app::PostKind::text:
            w.open(item.page_id, "composer");
            w.type_text(CHECK_TEXT);
            w.control("publish", _ws(60), false);
            return;
        case app::PostKind::story:
            w.open(item.page_id, "composer");
            w.attach("add_media", file);
            w.control("share", _ws(60), true);
            return;
    }
}

}  // namespace

// An answer that is not an array gives an empty list, and entries that are not strings are
// dropped.
std::vector<std::string> buttons_on_page(cdp::Tab& tab) {
    std::vector<std::string> out;
    app::Json names = tab.evaluate(BUTTONS_SCRIPT);
    if (names.is_array())
        for (const auto& n : names)
            if (n.is_string()) out.push_back(n.get<std::string>());
    return out;
}

std::vector<KindCheck> check_site_kinds(const SiteCheckRequest& req) {
    std::vector<KindCheck> out;
    auto say = [&](const std::string& line) {
        if (req.log) req.log(line);
    };
    // One browser serves the whole list. An exception from open() leaves the function before any
    // item is checked.
    Poster poster(req.profile, req.log, req.hidden);
    poster.open();
    for (const auto& item : req.items) {
        KindCheck result;
        result.kind = item.kind;
        result.page_id = item.page_id;
        const std::string kind = app::kind_name(item.kind);
        std::string file = item.file.value_or("");
        // Only a photo can be made up on the spot. The file name is fixed, so a later check
        // overwrites it.
        if (file.empty() && item.kind == app::PostKind::image) {
            const fs::path png = req.capture_dir / "site_check_item.png";
            file = write_capture(
                png, std::string(reinterpret_cast<const char*>(TINY_PNG), sizeof TINY_PNG));
        }
        // Also reached by a photo whose placeholder could not be written. The skip comes before
        // the Walk exists, so the browser is not touched.
        if (file.empty() && item.kind != app::PostKind::text) {
            result.state = KindCheck::State::skipped;
            result.note = "no " + kind + " file in the queue to walk the composer with";
            say("  " + kind + ": skipped (" + result.note + ")");
            out.push_back(std::move(result));
            continue;
        }
        // Built outside the try block so that leave() can still be called on it after a failure.
        Walk w(poster, item.kind, req.stop);
        try {
            walk(w, item, file);
            say("  " + kind + ": ok");
        } catch (const Walk::Failed& f) {
            result.state = KindCheck::State::failed;
            result.failure = f.failure;
            result.note = step_failure_text(f.failure);
            const std::string base =
                req.profile + "_" + kind + "_" + f.failure.step + "_" + stamp();
            // Must come before leave(), which replaces the page with about:blank. The screenshot
            // is stored first, so it is kept even when reading the HTML throws.
            try {
                result.screenshot =
                    write_capture(req.capture_dir / (base + ".png"), poster.tab().screenshot());
                result.html =
                    write_capture(req.capture_dir / (base + ".html"), poster.tab().content());
            } catch (const std::exception&) {
                // The answer names the step even when the page could not be captured.
            }
            say("  " + kind + ": " + result.note);
        } catch (const std::exception& e) {
            result.state = KindCheck::State::failed;
            // Such an exception names no step, so it is filed under "create" as a time-out; the
            // note carries the actual message.
            result.failure =
                StepFailure{flow_of(item.kind), "create", StepCause::time_out, {}, {}, ""};
            result.note = std::string("the check could not go on: ") + e.what();
            say("  " + kind + ": " + result.note);
        }
        // Runs after success and failure alike, so the next item does not start inside this one's
        // draft.
        w.leave();
        out.push_back(std::move(result));
    }
    poster.close();
    return out;
}

}  // namespace browser
