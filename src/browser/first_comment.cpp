// The first comment under a post: the Poster finds the post on its Page, opens the post's
// own page and comments there as the Page. Where the post's link, the "Comment as" chooser,
// the comment box and the comments are found is kept in the table below, so that a changed
// site is mended here.
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/json_util.hpp"
#include "browser/page_proof.hpp"
#include "browser/poster.hpp"
#include "browser/timing.hpp"

namespace browser {

namespace {

// The marks of a post's own page and of its place in a list.
struct CommentPlaces {
    std::string_view post_link;      // inside a post of the list: the link to its own page
    std::string_view comment_as;     // the chooser of who comments
    std::string_view as_page_value;  // its choice for the Page
    std::string_view box_label;      // the comment box's accessible name
    std::string_view send_label;     // the button that sends it
    std::string_view comment_text;   // each comment's text under the post
};
constexpr CommentPlaces COMMENT_PLACES = {
    "a[href*='/posts/']", "select[aria-label='Comment as']", "page", "Write a comment", "Comment",
    ".comment-text"};

// Finds the post's link among the newest posts of the list now open; "" when none shows
// the caption.
std::string post_link(cdp::Tab& tab, std::string_view item_role, const std::string& caption) {
    auto items = tab.role(std::string(item_role));
    const int n = std::min<int>(items.count(), static_cast<int>(PROOF_NEWEST));
    for (int i = 0; i < n; ++i) {
        if (!shows_caption(items.nth(i).inner_text(), caption)) continue;
        const app::Json href = tab.call_function(
            "function(role, i, sel) { const a = document.querySelectorAll('[role=\"' + role + "
            "'\"]')[i]; const l = a && a.querySelector(sel); return l ? l.href : ''; }",
            app::Json::array({std::string(item_role), i, std::string(COMMENT_PLACES.post_link)}));
        if (href.is_string() && !href.get<std::string>().empty()) return href.get<std::string>();
    }
    return {};
}

}  // namespace

CommentOutcome Poster::add_first_comment(const std::string& page_id, app::PostKind kind,
                                         const std::string& caption, const std::string& comment) {
    if (app::trim(comment).empty()) return {true, ""};
    if (caption_key(caption).empty())
        return {false, "the post has no caption to find it by on the Page"};
    try {
        // The post may reach the Page's lists a little after it was confirmed.
        std::string link;
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<long long>(_ws(20) * 1000));
        const ProofPlaces where = proof_places(kind, false);
        while (link.empty()) {
            for (std::size_t p = 0; p < where.count && link.empty(); ++p) {
                tab().navigate(proof_address(*where.places[p], page_id));
                link = post_link(tab(), where.places[p]->item_role, caption);
            }
            if (!link.empty() || std::chrono::steady_clock::now() >= until) break;
            poll_pause(_w(2000));
        }
        if (link.empty()) return {false, "the post was not found on the Page"};
        tab().navigate(link);
        auto chooser = tab().css(std::string(COMMENT_PLACES.comment_as));
        if (chooser.count() == 0)
            return {false, "the post's page offers no \"Comment as\" choice for the Page"};
        const app::Json chose = tab().call_function(
            "function(sel, v) { const s = document.querySelector(sel); if (!s) return false; "
            "if (![...s.options].some(o => o.value === v)) return false; s.value = v; "
            "s.dispatchEvent(new Event('change', {bubbles: true})); return true; }",
            app::Json::array({std::string(COMMENT_PLACES.comment_as),
                              std::string(COMMENT_PLACES.as_page_value)}));
        if (!chose.is_boolean() || !chose.get<bool>())
            return {false, "the Page is not offered in \"Comment as\""};
        tab().role("textbox", std::string(COMMENT_PLACES.box_label)).first().fill(comment);
        pause(_w(300));
        tab()
            .role("button", std::string(COMMENT_PLACES.send_label), cdp::Match::whole)
            .first()
            .click();
        // The comment shows under the post, or the page says why it did not take it. The look
        // ends as soon as either shows, so it is given two seconds at least, however fast the
        // machine's scale (a loaded machine's practice site may take longer than a tenth).
        const double shown_within = std::max(_ws(10), 2.0);
        const auto shown_until =
            std::chrono::steady_clock::now() +
            std::chrono::milliseconds(static_cast<long long>(shown_within * 1000));
        for (;;) {
            auto texts = tab().css(std::string(COMMENT_PLACES.comment_text));
            const int n = texts.count();
            for (int i = 0; i < n; ++i)
                if (shows_caption(texts.nth(i).inner_text(), comment)) return {true, ""};
            auto alert = tab().role("alert");
            if (alert.count() > 0)
                return {false, "the site said: " + app::shorten(alert.first().inner_text(), 120)};
            if (std::chrono::steady_clock::now() >= shown_until) break;
            poll_pause(_w(500));
        }
        return {false, "the comment did not show under the post"};
    } catch (const BrowserGone&) {
        throw;
    } catch (const std::exception& e) {
        return {false, std::string("browser error: ") + app::shorten(e.what(), 120)};
    }
}

}  // namespace browser
