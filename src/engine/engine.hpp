// The posting engine: one posting run over every enabled page, account by account, one
// or several browsers at a time; Active mode; the waits and the bounded parallel walk.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/clock.hpp"
#include "app/enum_text.hpp"
#include "app/json.hpp"
#include "app/kinds.hpp"
#include "browser/poster_iface.hpp"
#include "engine/failure_rules.hpp"
#include "engine/history.hpp"
#include "engine/host.hpp"
#include "engine/slot_book.hpp"
#include "media/file_ops.hpp"
#include "media/preflight.hpp"

namespace engine {

using app::Json;

inline constexpr int SAFE_DAILY_CAP = 25;
inline constexpr double GAP_JITTER = 0.18;

// The connectivity probe targets: two public DNS resolvers and the social network's web
// host. QUINT_ONLINE_PROBES ("host:port,...") replaces them. Sealed, the default is the
// main site's origin when it is on loopback with a port, else a loopback port that refuses.
std::vector<std::pair<std::string, int>> ONLINE_PROBES();

// One account's pages, in configuration order.
struct AccountGroup {
    std::string account_id;
    std::vector<Json> pages;
};

// Something skipped or failed at account or page level.
struct FailureEntry {
    std::string name;
    std::string scope;  // "account", "page", or "file" (an item that ended the run unposted)
    std::string reason;
    friend bool operator==(const FailureEntry&, const FailureEntry&) = default;
};

// What a kind's posting found out about its account or page.
// refused_streak: the site refused the account's posts so many times in a row that its
// turn ends (the next files would be refused too).
enum class KindOutcome { none, account_dead, page_dead, refused_streak };

// Refusals in a row that end an account's turn when the configuration has no
// "refusal_limit" (0 there: never).
inline constexpr int REFUSAL_LIMIT_DEFAULT = 3;

// What the last run did with a page, as the configuration's "page_status" keeps it by page
// id for the tree and the calendar: "suspended" or "restricted" (skipped by the page check),
// "failed" (a file or the page failed), "unconfirmed" (a Share went unconfirmed), "posted".
// A page the run reached without anything to post loses its entry.
std::string page_result_of(int posted, int failed, int unconfirmed);

// What the engine makes of a failed post. A cause the publisher knows stands as it is.
// Otherwise (a failure it could not name, or an error the page showed) the reason's words
// decide: account, page or bad_file, or none for a passing failure that is tried again.
browser::PostCause failure_cause(const browser::PostOutcome& outcome);

// How the engine was started: a posting run by Play or by Run once (the same run; only the
// status line tells them apart), or Active mode, which scrolls and never posts.
enum class RunMode { play, run_once, active };
// The status line shown while the engine runs in the mode.
inline constexpr app::TextTable<RunMode, 3> RUN_MODE_TEXTS = {{
    {RunMode::play, "Running"},
    {RunMode::run_once, "Running once"},
    {RunMode::active, "Active (scrolling)"},
}};
constexpr std::string_view run_mode_text(RunMode mode) {
    return app::text_in(RUN_MODE_TEXTS, mode);
}
constexpr std::optional<RunMode> parse_run_mode(std::string_view text) {
    return app::parse_in(RUN_MODE_TEXTS, text);
}

// Tops a kind's folder up from its Drive link: page, kind, folder, files needed, log,
// stop predicate; returns how many files were downloaded.
using DriveTopUp =
    std::function<int(const Json& pg, app::PostKind kind, const std::string& folder, int need,
                      const app::LogFn& log, const app::StopFn& should_stop)>;

// The texts of a Page's newest posts on one edge of the Graph API (page id, token, edge:
// "published_posts", "scheduled_posts" or "video_reels"); throws when they cannot be read.
using GraphPostTexts = std::function<std::vector<std::string>(
    const std::string& page_id, const std::string& token, const std::string& edge)>;

// The reason of the "success" row of a post found on its Page after its confirmation was lost.
inline constexpr std::string_view PAGE_PROOF_REASON = "confirmed on the Page";
// Minutes a post held unconfirmed may stay missing from its Page before it is posted again,
// when the configuration's "page_proof_grace_min" does not say.
inline constexpr int PAGE_PROOF_GRACE_MIN = 30;

// Checks a media file for a kind before it is posted.
using PreflightFn = std::function<media::Verdict(app::PostKind kind, const std::string& path)>;

// The outside world of the engine; every member has a working default.
struct EngineDeps {
    app::Clock* clock = nullptr;                       // real clock when null
    browser::PosterFactory poster_factory;             // publishers for account groups
    std::function<bool()> online;                      // TCP probe when empty
    std::function<bool(const app::LogFn&)> rotate_ip;  // modem rotation when empty
    // Activity scroller: account id, minutes, log, stop predicate.
    std::function<void(const std::string&, int, const app::LogFn&, const app::StopFn&)>
        scroll_active;
    DriveTopUp ensure_available;               // no Drive top-up when empty
    const media::FileOps* file_ops = nullptr;  // real file system when null
    PreflightFn preflight;                     // media::preflight when empty
    std::optional<std::filesystem::path>
        history_file;  // the data folder's history file when absent
    // Where the in-flight marks of posts are written; absent: "in_flight" beside the
    // history file.
    std::optional<std::filesystem::path> in_flight_dir;
    std::optional<std::uint64_t> seed;  // random source seed for tests
    std::optional<double> speed;        // timing scale; SPEED when absent
    GraphPostTexts graph_posts;         // net::page_post_texts when empty
};

class Engine {
  public:
    explicit Engine(EngineHost& host, EngineDeps deps = {});
    virtual ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // One posting run; returns (posted, failed).
    std::pair<int, int> run_posting();
    // Active mode over (account id, display name) pairs.
    void run_active(const std::vector<std::pair<std::string, std::string>>& sel);

    // Whether a page's kind takes part in a run: ticked and with a source.
    static bool _kind_active(const Json& pg, app::PostKind kind);
    // The enabled pages with an active kind, grouped by account in order of first page.
    static std::vector<AccountGroup> group_pages(const Json& pages);
    // The pending media files of a folder for a kind, in natural order.
    static std::vector<std::string> _pending_in(app::PostKind kind, const std::string& folder);

    // The pre-flight verdict on a file (the injected check, or media::preflight).
    media::Verdict preflight_verdict(app::PostKind kind, const std::string& path) const;
    // The account's time cap in seconds for an expected number of posts.
    static int time_cap_seconds(int expected);
    // Posts per run (or per day) of a page's kind: 1 when absent, 0 when empty.
    static int per_day_of(const Json& pg, app::PostKind kind);

    // ---- proof on the Page (page_proof.cpp) ----
    // "page_proof_grace_min": minutes a held post may stay missing from its Page.
    int page_proof_grace_min() const;
    // Looks for a post on its Page: through the Graph API for a Page kept with a token and
    // through the publisher; found when either finds it, not_found when one read its list.
    browser::PageLook look_on_page(browser::IPoster& poster, const Json& pg, app::PostKind kind,
                                   const std::string& caption, bool scheduled);
    // Looks on the Page for every file the page holds unconfirmed (the live record's
    // "{kind}_unconfirmed" lists; with `since`, only those held from then on): a found one
    // is settled as posted, one still missing after the grace period is given back to the
    // queue, an ambiguous one is left for the user. Returns the page record with the lists
    // as they now stand, for the kinds to post from.
    Json settle_held(browser::IPoster& poster, const Json& pg,
                     const std::optional<app::TimePoint>& since = std::nullopt);
    // A file held unconfirmed that the user says went out ("It was posted",
    // settle_by_user.cpp): it leaves its folder as a posted file does, its marks leave the
    // page, and a "success" row records it with the caption and slot it went out with. Its
    // title was used up when it was pressed: none is taken. `pg` is the page's record, which
    // holds `file` in its "{kind}_unconfirmed" list.
    void settle_posted_by_user(const Json& pg, app::PostKind kind, const std::string& file);
    // "Post again": the marks of a file held unconfirmed leave the page, so the next run
    // offers it; a text post's line goes back on top of its titles file.
    void give_back_by_user(const Json& pg, app::PostKind kind, const std::string& file);

    // A line to the host; on an account's turn, with the account and page it is about.
    void log(std::string_view msg);
    // Names the account (and page) whose turn the calling thread works on, for every line
    // it logs until the object ends.
    class LogScope {
      public:
        LogScope(std::string account, std::string page);
        ~LogScope();
        LogScope(const LogScope&) = delete;
        LogScope& operator=(const LogScope&) = delete;

      private:
        std::string saved_;
    };
    bool stopped() { return host_.stop_flag().is_set(); }

    // Run bookkeeping, guarded by _cnt_lock.
    void add_failure(std::string name, std::string scope, std::string reason);
    void count_posted(int n = 1);
    void count_failed(int n = 1);
    void count_unconfirmed(int n = 1);
    int run_posted() const;
    int run_failed() const;
    int run_unconfirmed() const;
    // The history file writer the runs use (the bridge records settled posts through it).
    History& history() { return history_; }
    // The folder of the in-flight marks.
    std::filesystem::path in_flight_dir() const;
    // What a run does first: cuts a torn last row of the history, and settles every mark
    // left by a run that ended after a press without recording its outcome as unconfirmed
    // (its history row says so). Returns how many marks were settled.
    int recover_in_flight();
    std::vector<FailureEntry> run_failures() const;

    app::Clock& clock() { return *clock_; }
    EngineHost& host() { return host_; }
    const EngineDeps& deps() const { return deps_; }

  protected:
    // The run's own steps, open to subclasses that script them (tests).
    // Applies fn to items 0..count-1, n at a time (see the .cpp for the stop rules).
    void _parallel(std::size_t count, const std::function<void(std::size_t)>& fn, int n);
    bool _online(std::chrono::milliseconds timeout = std::chrono::seconds(4));
    bool _ensure_online();
    // Sleeps up to `seconds`, ending early when should_stop (the stop flag by default) is true.
    void _interruptible_sleep(double seconds, const app::StopFn& should_stop = {});
    // A gap spread by up to GAP_JITTER either way, in whole seconds.
    long long _jitter(long long seconds);

    // One account's group: network, IP, browser, login and health, then its pages' kinds
    // under the account's time cap.
    virtual void _post_account_group(const AccountGroup& item);
    // Posts one kind of one page through an open publisher.
    KindOutcome _post_kind(browser::IPoster& poster, const Json& pg, app::PostKind kind,
                           const app::StopFn& should_stop = {});
    void _active_one(const std::pair<std::string, std::string>& item);
    int _active_mins() const { return active_mins_; }

  private:
    struct KindRun;
    void post_item(KindRun& run, const std::optional<std::string>& path);
    // Posts with the retries that a passing failure gets; the last attempt's outcome, with
    // the reason that the engine logs and records for a failure.
    browser::PostOutcome attempt_post(KindRun& run, const browser::PostRequest& req,
                                      const std::string& label);
    // `reason` goes into the "success" row; `title_used`: the item's title already left its
    // titles file when it was pressed.
    // A posted file leaves its folder: one posted again from "_uploaded" stays there, one
    // that came through Drive is deleted, any other moves into "_uploaded". False when it
    // could not leave (its name is then to be kept as done).
    bool posted_file_leaves(const std::string& path, bool from_drive);
    void settle_success(KindRun& run, const std::optional<std::string>& path,
                        const std::string& caption, const std::optional<app::LocalDateTime>& when,
                        std::string_view reason = "", bool title_used = false);
    // A file held unconfirmed that turned out to be on its Page: settled as a post of `kind`.
    void settle_held_posted(browser::IPoster& poster, const Json& pg, app::PostKind kind,
                            const std::optional<std::string>& path, const std::string& caption,
                            const std::optional<app::LocalDateTime>& when);
    // Right after a press with no confirmation: true when the post was found on its Page
    // (and its caption tells it apart from the Page's earlier posts).
    bool proof_after_share(browser::IPoster& poster, const Json& pg, app::PostKind kind,
                           bool scheduled, const std::optional<std::string>& path,
                           const std::string& caption);
    // A held file of this run settled after all: it no longer counts as failed.
    void withdraw_unconfirmed(const std::string& item);
    // True when the run left the kind's flow on this page's account for a site change;
    // writes the page's "not tried" row.
    bool left_for_site_change(KindRun& run);
    // Takes out of `groups` the accounts the host pauses (a failed site check): a red line
    // for each and a history row per page; their files stay.
    void leave_paused_accounts(std::vector<AccountGroup>& groups);
    bool settle_failure(KindRun& run, const std::optional<std::string>& path,
                        const std::string& caption, const std::optional<app::LocalDateTime>& when,
                        const browser::PostOutcome& outcome);
    // Share pressed, nothing confirmed: the item is marked unconfirmed on its page (never
    // offered again until the user settles it); true when the list is to be left.
    bool settle_unconfirmed(KindRun& run, const std::optional<std::string>& path,
                            const std::string& caption,
                            const std::optional<app::LocalDateTime>& when,
                            const std::string& reason, bool take_slot = true);
    // The in-flight mark of the item about to be pressed, written through; false (the
    // press is cancelled) when it cannot be written.
    bool write_mark(KindRun& run);
    void drop_mark(KindRun& run);
    // An item that ends the run unposted: a "failed" history row, the failed count and an
    // entry of the failure list.
    void record_failed_item(KindRun& run, const std::optional<std::string>& path,
                            const std::string& caption,
                            const std::optional<app::LocalDateTime>& when,
                            const std::string& reason);
    std::string item_name(const KindRun& run, const std::optional<std::string>& path) const;
    // An item that went out (or may have): it counts toward the run's target, and an
    // immediate kind sleeps its gap before a next post.
    void took_slot(KindRun& run);
    // The kind's first comment under a post that went out at once: added as the Page once
    // the post shows there. A comment that fails gets a row of its own ("comment_failed");
    // the post stays settled.
    void add_first_comment(KindRun& run, const std::optional<std::string>& path,
                           const std::string& caption,
                           const std::optional<app::LocalDateTime>& when);
    // First comments of scheduled posts (owed_comments.hpp): kept for a later run, and
    // added by one once the post's time has passed and it is found on its Page.
    std::filesystem::path owed_comments_file() const;
    void owe_first_comment(const Json& pg, app::PostKind kind,
                           const std::optional<std::string>& path, const std::string& caption,
                           const std::string& comment, const app::LocalDateTime& when);
    void add_owed_comments(browser::IPoster& poster, const Json& pg);
    void store_account_status(const std::string& acc_id, browser::AccountHealth status);
    // Stores what the account's turn did with each page it reached (page id -> result, ""
    // to drop the entry), in one change of the configuration.
    void store_page_results(const std::vector<std::pair<std::string, std::string>>& results);
    void rotate(const std::string& name);
    int random_minutes();
    // The slots the scheduled kinds already hold: the run's own reading of the history
    // file, or a fresh one outside a run.
    std::shared_ptr<const SlotBook> slot_book();
    void set_run_slots(std::shared_ptr<const SlotBook> book);
    // Counts a refusal of the account's post (or, with `refused` false, ends the streak);
    // true when the streak reached the configured limit.
    bool count_refusal(const std::string& account_id, bool refused);

    EngineHost& host_;
    EngineDeps deps_;
    app::Clock* clock_;

    // Changes the run's progress record and hands it to the host.
    void update_progress(const std::function<void(RunProgress&)>& change);

    // What happened to the page the calling thread posts, counted beside the run's counters.
    struct PageTally {
        int posted = 0, failed = 0, unconfirmed = 0;
    };
    static thread_local PageTally* page_tally_;

    mutable std::mutex _cnt_lock;  // guards the three run counters and progress_ below
    int _run_posted = 0;
    int _run_failed = 0;
    int run_unconfirmed_ = 0;  // of _run_failed: Share pressed, no confirmation
    std::vector<FailureEntry> _run_failures;
    RunProgress progress_;
    // The composer controls this run found gone, per account and kind.
    SiteChanges site_changes_;
    std::map<std::string, int> refusals_;        // refusals in a row, by account id
    std::shared_ptr<const SlotBook> run_slots_;  // read once when a run starts

    // The run has said that its pre-flight could not check files (said once per run).
    std::atomic<bool> unchecked_said_{false};

    std::mutex owed_mu_;  // guards owed_comments.json between the pool's accounts
    std::mutex rng_mu_;   // guards rng_ (jitter is drawn from pool threads)
    std::mt19937_64 rng_;
    int active_mins_ = 10;
    History history_;
};

// "1.0", "1.25", "0.8": shortest decimal form with at least one digit after the point.
std::string speed_text(double v);

}  // namespace engine
