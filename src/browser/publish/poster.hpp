// The posting session of one Facebook account: one Chrome on the account's profile with a
// single tab, the account and page checks, and the publishing flows that drive Business
// Suite's composers. A scoped resource: open() starts the browser, close() (or the
// destructor, also when an exception leaves the scope) ends it.
//
// What every flow shares (the tab, the waits, the post under way, the page routines) is
// the composer session (composer_session.hpp); each kind's flow (flows.hpp) is chosen by
// the kind table's flow column. The members are spread over several sources:
//   poster.cpp              life, `logged_in`, `health`, `page_state`
//   poster_post.cpp         `post`: the kind's flow, and what its outcome was
//   page_proof.cpp          looking for a post on the Page itself
//   first_comment.cpp       the first comment under a post
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "browser/cdp/locator.hpp"
#include "browser/cdp/tab.hpp"
#include "browser/poster_iface.hpp"
#include "browser/publish/composer_session.hpp"

namespace browser {

struct ProofPlace;

// The longest caption the composer of a kind takes, in characters.
std::size_t caption_limit(app::PostKind kind);
// A bad-file reason naming the caption's length and the limit, when it is over the limit.
std::optional<std::string> caption_too_long(app::PostKind kind, std::string_view caption);

class Poster : public IPoster {
  public:
    // No browser yet. The default log writes each line to standard output.
    explicit Poster(std::string profile_name, app::LogFn log = {}, bool hidden = true);
    ~Poster() override;
    Poster(const Poster&) = delete;
    Poster& operator=(const Poster&) = delete;

    // Starts Chrome on the profile (off-screen when hidden) and takes its first tab.
    // Throws cdp::BrowserError when it cannot be started; nothing is left running then.
    void open() override;
    // Closes the browser. Never throws; safe to call twice.
    void close() noexcept override;

    // The login cookie test, without navigating.
    bool logged_in() override;
    // The home page's marks; unknown when the check failed.
    AccountHealth health() override;
    // The Page's Business Suite home's marks; unknown when the check failed.
    PageState page_state(const std::string& page_id, const std::string& name = "") override;
    // Publishes or schedules one item; ok only when the flow confirmed it. A failure's
    // reason is the flow's last log line (see poster_post.cpp).
    PostOutcome post(const PostRequest& req) override;
    // Opens the Page's timeline (a reel also its reels; a scheduled post Business Suite's
    // list of scheduled posts; a story its stories list) in the one tab and looks for the
    // caption (a story: its file's name) among the newest posts. could_not_look for an
    // empty caption or when no list could be read.
    PageLook find_on_page(const std::string& page_id, app::PostKind kind,
                          const std::string& caption, bool scheduled) override;
    // Opens the Page's timeline (a reel also its reels), finds the newest post showing the
    // caption, opens its own page through its time link, picks the Page in "Comment as",
    // types the comment and sends it; ok once the comment shows under the post.
    CommentOutcome add_first_comment(const std::string& page_id, app::PostKind kind,
                                     const std::string& caption,
                                     const std::string& comment) override;

    // The one tab (throws cdp::BrowserError when the browser is not open).
    cdp::Tab& tab() { return session_.tab(); }
    // The posts of one of the Page's lists open in the tab.
    cdp::Locator proof_items(const ProofPlace& place);
    const std::string& profile_name() const { return session_.profile_name(); }
    WaitTally waited() const { return session_.waited(); }
    // What the flows share: the tab, the waits, the page routines.
    ComposerSession& session() { return session_; }

  private:
    ComposerSession session_;
};

}  // namespace browser
