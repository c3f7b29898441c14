#include "browser/analytics_scrape.hpp"

#include <chrono>
#include <functional>
#include <thread>

#include "browser/account_check.hpp"
#include "browser/analytics_parsers.hpp"
#include "browser/cdp/profile_claim.hpp"
#include "browser/debug_capture.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/site_check.hpp"
#include "browser/site_texts.hpp"

namespace browser {

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// These pages build their content after the document has loaded: they are polled on a
// short fixed interval, with limits that do not grow with SPEED.
constexpr milliseconds AN_WAIT_POLL{600};
constexpr milliseconds POLL{700};
constexpr double FOLLOWERS_LIMIT = 16, INSIGHTS_LIMIT = 16, INSIGHTS_EXTRA = 6;
constexpr double MON_LIMIT = 16, MON_EXTRA = 6, POLICY_LIMIT = 14;
constexpr double EARN_LIMIT = 12, EARN_EXTRA = 7;

// The texts each insights page shows once it has drawn, and its error texts: the
// site-texts table's "analytics" flow.
std::vector<std::string> page_markers(std::string_view step) {
    return site_labels("analytics", step);
}

Steady::time_point after(double seconds) {
    return Steady::now() +
           std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

// Waits one interval and asks `step` again until it says done or `seconds` have passed.
void poll(double seconds, const std::function<bool()>& step) {
    auto deadline = after(seconds);
    while (Steady::now() < deadline) {
        std::this_thread::sleep_for(POLL);
        if (step()) return;
    }
}

// A fresh read of the visible text; absent when the read fails.
std::optional<std::string> read_text(cdp::Tab& tab) {
    try {
        return tab.body_text();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string or_dash(const std::optional<std::string>& v) {
    return v ? *v : "-";
}

std::string listed(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + "]";
}

app::Json opt_json(const std::optional<std::string>& v) {
    return v ? app::Json(*v) : app::Json(nullptr);
}

// What one insights page showed: its text, and whether one of its markers (or an error
// text) was on it.
struct Shown {
    std::string text;
    bool marker = false;
};

Shown wait_for_markers(cdp::Tab& page, const std::string& url,
                       const std::vector<std::string>& markers, const app::LogFn& log,
                       double max_s) {
    try {
        page.navigate(url);
    } catch (const std::exception& e) {
        if (log) log(std::string("  nav: ") + e.what());
        return {};
    }
    std::vector<std::string> wanted;
    for (const auto& m : markers) wanted.push_back(lower(m));
    for (const auto& e : page_markers("error")) wanted.push_back(lower(e));
    Shown shown;
    auto deadline = after(max_s);
    while (Steady::now() < deadline) {
        std::this_thread::sleep_for(AN_WAIT_POLL);
        shown.text = read_text(page).value_or("");
        if (contains_any(lower(shown.text), wanted)) {
            shown.marker = true;
            return shown;
        }
    }
    return shown;
}

// One page's scrape: the record, and the first step whose page drew without any of its
// markers (a page that was not reached at all is not one).
struct PageScrape {
    PageAnalytics rec;
    std::optional<std::string> unmarked_step;
};

// One page's record on the shared tab. `first` is cleared once the whole scrape ran.
PageScrape scrape_one(cdp::Tab& tab, const std::string& pid, bool& first, const app::LogFn& log) {
    auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    PageScrape out;
    PageAnalytics& rec = out.rec;
    // Waits on one of the insights pages for the markers of `step`.
    auto wait_step = [&](const std::string& url, const char* step, double max_s) {
        Shown shown = wait_for_markers(tab, url, page_markers(step), log, max_s);
        if (!shown.marker && !shown.text.empty() && !out.unmarked_step) out.unmarked_step = step;
        return shown.text;
    };
    // Followers, from the home's HTML.
    try {
        tab.navigate(an_home_url(pid));
        poll(FOLLOWERS_LIMIT, [&] {
            rec.followers = _parse_followers(tab.content());
            return rec.followers.has_value();
        });
    } catch (const std::exception& e) {
        say("  followers " + pid + ": " + e.what());
        rec.followers.reset();
    }
    // Insights, from the HTML once the figures are drawn.
    wait_step(an_insights_url(pid), "insights", INSIGHTS_LIMIT);
    try {
        tab.press("Escape");
    } catch (const std::exception&) {
        // A dialog that is not there to close.
    }
    poll(INSIGHTS_EXTRA, [&] {
        auto fig = _parse_insights(tab.content());
        rec.views = fig.views;
        rec.viewers = fig.viewers;
        rec.net_follows = fig.net_follows;
        return rec.views || rec.viewers;
    });
    // Monetization home: the tools to set up and the status.
    std::string txt = wait_step(an_monetization_url(pid), "monetization", MON_LIMIT);
    auto tools = _available_tools(txt);
    if (tools.empty()) {
        poll(MON_EXTRA, [&] {
            auto fresh = read_text(tab);
            if (!fresh) return true;
            txt = *fresh;
            tools = _available_tools(txt);
            return !tools.empty();
        });
    }
    if (first) _mon_capture(tab, "bs_monetization");
    rec.available = tools;
    auto st = _mon_status(txt);
    rec.status = st.status;
    rec.restricted = st.restricted;
    // Policy tools: what can and cannot earn.
    txt = wait_step(an_policy_url(pid), "policy", POLICY_LIMIT);
    if (first) _mon_capture(tab, "policy_tools");
    auto verdicts = _approved_tools(txt);
    rec.approved = verdicts.can_earn;
    rec.cant_earn = verdicts.cant_earn;
    // Earnings, only for a page that may earn.
    bool cannot_earn =
        (rec.status == "Not eligible" || rec.status == "Restricted") && rec.approved.empty();
    if (!cannot_earn) {
        auto earn = [&](const std::string& url) {
            std::string t = wait_step(url, "earnings", EARN_LIMIT);
            auto v = _earn_value(t);
            if (!v) {
                poll(EARN_EXTRA, [&] {
                    auto fresh = read_text(tab);
                    if (!fresh) return true;
                    v = _earn_value(*fresh);
                    return v.has_value();
                });
            }
            return v;
        };
        rec.earn_28d = earn(an_earnings_url(pid));
        rec.earn_month = earn(an_earnings_month_url(pid));
    }
    first = false;
    return out;
}

}  // namespace

app::Json PageAnalytics::to_json() const {
    return app::Json{{"followers", opt_json(followers)},
                     {"views", opt_json(views)},
                     {"viewers", opt_json(viewers)},
                     {"net_follows", opt_json(net_follows)},
                     {"status", opt_json(status)},
                     {"restricted", restricted},
                     {"available", available},
                     {"approved", approved},
                     {"cant_earn", cant_earn},
                     {"earn_28d", opt_json(earn_28d)},
                     {"earn_month", opt_json(earn_month)}};
}

bool PageAnalytics::any_key_figure() const {
    auto filled = [](const std::optional<std::string>& v) { return v && !v->empty(); };
    return filled(followers) || filled(status) || filled(views);
}

std::string an_home_url(const std::string& pid) {
    return BUSINESS_ORIGIN() + "/latest/home?asset_id=" + pid;
}
std::string an_insights_url(const std::string& pid) {
    return BUSINESS_ORIGIN() + "/latest/insights?asset_id=" + pid;
}
std::string an_monetization_url(const std::string& pid) {
    return BUSINESS_ORIGIN() +
           "/latest/monetization/monetization_home/monetization_home_main?page_id=" + pid +
           "&asset_id=" + pid;
}
std::string an_policy_url(const std::string& pid) {
    return BUSINESS_ORIGIN() +
           "/latest/monetization/monetization_policy_issues/"
           "monetization_policy_issues_tools?asset_id=" +
           pid + "&ir_qe_exposed=1";
}
std::string an_earnings_url(const std::string& pid) {
    return BUSINESS_ORIGIN() + "/latest/insights/video_earnings?asset_id=" + pid +
           "&ir_qe_exposed=1";
}
std::string an_earnings_month_url(const std::string& pid) {
    return BUSINESS_ORIGIN() + "/latest/insights/video_earnings?asset_id=" + pid +
           "&time_range=%2522THIS_MONTH%2522";
}

std::string _an_wait(cdp::Tab& page, const std::string& url,
                     const std::vector<std::string>& markers, const app::LogFn& log, double max_s) {
    return wait_for_markers(page, url, markers, log, max_s).text;
}

std::string an_summary_line(const std::string& name, const PageAnalytics& r) {
    return "  [" + name + "] fol=" + or_dash(r.followers) + " views=" + or_dash(r.views) +
           " status=" + or_dash(r.status) + " avail=" + listed(r.available) +
           " appr=" + listed(r.approved) + " earn28=" + or_dash(r.earn_28d) +
           " earnM=" + or_dash(r.earn_month);
}

AnalyticsMap fetch_analytics(const std::string& profile_name,
                             const std::vector<std::string>& page_ids, const app::LogFn& log,
                             const std::map<std::string, std::string>& names,
                             const PageReadFn& on_page) {
    auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    auto browser = _launch(profile_name, OFFSCREEN());
    const auto dir = browser->user_data_dir();
    // A task that needs this profile (posting, Active mode) waits one page at most.
    // The log is copied: the asking task may call this as the scrape ends.
    cdp::ProfileClaim::offer_hand_over(dir, [log] {
        if (log)
            log("  \u23f3 Another task needs this account's browser \u2014 the dashboard hands it "
                "over after the page it is reading; that task waits till then.");
    });
    AnalyticsMap out;
    std::optional<StepFailure> changed;
    try {
        auto tab = browser->first_tab();
        if (!_logged_in(*browser)) {
            say("  analytics: not logged in.");
            browser->close();
            return {};
        }
        bool first = true;
        for (const auto& pid : page_ids) {
            if (cdp::ProfileClaim::is_requested(dir)) {
                say("  Browser handed over: " + std::to_string(page_ids.size() - out.size()) +
                    " page(s) of this account not read this time (their figures are kept).");
                break;
            }
            auto it = names.find(pid);
            const std::string nm = it == names.end() ? pid : it->second;
            PageScrape scraped;
            PageAnalytics& rec = scraped.rec;
            for (int attempt = 1; attempt <= 2; ++attempt) {
                try {
                    scraped = scrape_one(*tab, pid, first, log);
                } catch (const std::exception& e) {
                    say("  [" + nm + "] scrape error (try " + std::to_string(attempt) +
                        "): " + e.what());
                }
                if (rec.any_key_figure() || attempt == 2) break;
                say("  [" + nm + "] khaali aaya — dobara try…");
            }
            // Nothing read and a page drawn without its markers: the site changed that
            // page, and the account's other pages would fare the same.
            if (!rec.any_key_figure() && scraped.unmarked_step) {
                const std::string step = *scraped.unmarked_step;
                StepFailure f{"analytics",        step, StepCause::control_not_found,
                              page_markers(step), {},   ""};
                try {
                    f.seen = buttons_on_page(*tab);
                } catch (const std::exception&) {
                    // The failure stands without the list.
                }
                _dbg(*tab, "analytics_" + step);
                changed = std::move(f);
                break;
            }
            say(an_summary_line(nm, rec));
            if (on_page) on_page(pid, rec);
            out.emplace_back(pid, std::move(rec));
        }
    } catch (const std::exception& e) {
        // The tab itself could not be had: the pages read so far are given.
        say(std::string("  analytics error: ") + e.what());
    }
    browser->close();
    if (changed) throw SiteChanged(std::move(*changed));
    return out;
}

}  // namespace browser
