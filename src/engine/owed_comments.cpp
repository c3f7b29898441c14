/*
 * Keeps first comments whose post is not live yet in a JSON list beside the history file, and adds
 * them in a later run. owe_first_comment() puts an entry in the list; add_owed_comments() takes
 * one page's due entries, looks for each post on the page, marks the entry as being added, has the
 * browser write the comment and takes the entry out. owed_mu_ guards each load, edit and save but
 * is not held while the browser works, so every change loads the list afresh and keeps entries
 * owed meanwhile.
 */
#include "engine/owed_comments.hpp"

#include <fstream>
#include <sstream>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "engine/engine.hpp"
#include "platform/durable_file.hpp"

namespace engine {

namespace fs = std::filesystem;

app::Json OwedComment::to_json() const {
    return app::Json{{"page_id", page_id}, {"kind", kind}, {"file", file},    {"caption", caption},
                     {"comment", comment}, {"due", due},   {"adding", adding}};
}

std::optional<OwedComment> OwedComment::from_json(const app::Json& j) {
    if (!j.is_object()) return std::nullopt;
    OwedComment o;
    for (auto [key, field] : {std::pair{"page_id", &o.page_id},
                              {"kind", &o.kind},
                              {"file", &o.file},
                              {"caption", &o.caption},
                              {"comment", &o.comment}}) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    auto due = j.find("due");
    if (due == j.end() || !due->is_number_integer()) return std::nullopt;
    o.due = due->get<long long>();
    o.adding = app::get_bool(j, "adding", false);
    // add_owed_comments() dereferences parse_kind() of this kind unchecked, so an entry with an
    // unknown kind must be refused here.
    if (o.page_id.empty() || !app::parse_kind(o.kind)) return std::nullopt;
    return o;
}

// Caption and comment are left out of the comparison: a comment owed again for the same page,
// kind, file and time counts as the same post.
bool OwedComment::same_post(const OwedComment& o) const {
    return page_id == o.page_id && kind == o.kind && file == o.file && due == o.due;
}

// A missing file, or text that is not a JSON array, gives an empty list; an entry that from_json()
// refuses is skipped and the others are kept.
std::vector<OwedComment> OwedComments::load() const {
    std::vector<OwedComment> out;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return out;
    std::ostringstream text;
    text << in.rdbuf();
    const app::Json j = app::Json::parse(text.str(), nullptr, false);
    if (!j.is_array()) return out;
    for (const auto& e : j)
        if (auto o = OwedComment::from_json(e)) out.push_back(std::move(*o));
    return out;
}

std::string OwedComments::save(const std::vector<OwedComment>& list) const {
    app::Json j = app::Json::array();
    for (const auto& o : list) j.push_back(o.to_json());
    return platform::write_file_through(
        file_, j.dump(1, ' ', false, app::Json::error_handler_t::replace) + "\n");
}

namespace {

long long epoch_seconds(app::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

fs::path Engine::owed_comments_file() const {
    return history_.file().parent_path() / "owed_comments.json";
}

void Engine::owe_first_comment(const Json& pg, app::PostKind kind,
                               const std::optional<std::string>& path, const std::string& caption,
                               const std::string& comment, const app::LocalDateTime& when) {
    OwedComment o{app::get_str(pg, "page_id"),
                  app::kind_name(kind),
                  path ? *path : "(text post)",
                  caption,
                  comment,
                  epoch_seconds(app::from_local(when)),
                  false};
    std::string why;
    {
        std::lock_guard lock(owed_mu_);
        const OwedComments store(owed_comments_file());
        auto list = store.load();
        // An earlier entry for the same post gives way to this one, so the newest comment text is
        // kept and only one comment is owed.
        std::erase_if(list, [&](const OwedComment& e) { return e.same_post(o); });
        list.push_back(std::move(o));
        why = store.save(list);
    }
    if (why.empty())
        log("  💬 first comment: added by a later run, once the post is live on the Page.");
    else
        history_._record_history(pg, app::kind_text(kind), path ? *path : "(text post)", caption,
                                 std::nullopt, "comment_failed",
                                 "first comment failed: it could not be kept for later (" +
                                     app::utf8_prefix(why, 80) + ")");
}

void Engine::add_owed_comments(browser::IPoster& poster, const Json& pg) {
    const std::string page_id = app::get_str(pg, "page_id");
    const long long now = epoch_seconds(clock_->now());
    auto failed = [&](const OwedComment& o, const std::string& reason) {
        log("  ⚠ first comment failed: " + reason + " — the post itself is posted.");
        history_._record_history(pg, o.kind, o.file, o.caption, std::nullopt, "comment_failed",
                                 "first comment failed: " + reason);
    };
    // Takes `o` out of the list, or (with `adding`) marks it as being added; false when the
    // list could not be written.
    auto change = [&](const OwedComment& o, bool adding) {
        std::lock_guard lock(owed_mu_);
        const OwedComments store(owed_comments_file());
        auto list = store.load();
        if (adding) {
            for (auto& e : list)
                if (e.same_post(o)) e.adding = true;
        } else {
            std::erase_if(list, [&](const OwedComment& e) { return e.same_post(o); });
        }
        return store.save(list).empty();
    };

    std::vector<OwedComment> due;
    {
        std::lock_guard lock(owed_mu_);
        // An entry marked as being added is taken whatever its due time, since the loop below has
        // to settle it.
        for (auto& o : OwedComments(owed_comments_file()).load())
            if (o.page_id == page_id && (o.adding || o.due <= now)) due.push_back(std::move(o));
    }
    for (const auto& o : due) {
        if (stopped()) return;
        if (o.adding) {
            // A run ended while adding it: it may be under the post already, so it is not
            // added a second time.
            if (change(o, false))
                failed(o, "the program stopped while adding it (look under the post)");
            continue;
        }
        const app::PostKind kind = *app::parse_kind(o.kind);
        const browser::PageLook look = poster.find_on_page(page_id, kind, o.caption, false);
        // A miss leaves the entry untouched until the wait after its due time is over. Were the
        // wait 2 hours, an entry due at second 1000 would be kept through 8199 and given up from
        // 8200 on.
        if (look != browser::PageLook::found) {
            // Not live yet, or the list did not load: a later run looks again, for a while.
            if (now < o.due + OWED_COMMENT_WAIT_HOURS * 3600LL) continue;
            // Reported only once the removal is saved; otherwise each later call would write the
            // same failure to the history again.
            if (change(o, false))
                failed(o, look == browser::PageLook::not_found
                              ? "the scheduled post was not found on the Page"
                              : "the Page's posts could not be read to find the scheduled post");
            continue;
        }
        // The mark must be saved before the comment is sent: if the program dies in between, a
        // later call sees it and does not send again. When it cannot be saved, nothing is sent and
        // the entry waits.
        if (!change(o, true)) continue;
        browser::CommentOutcome out;
        try {
            out = poster.add_first_comment(page_id, kind, o.caption, o.comment);
        } catch (const browser::BrowserGone&) {
            // The entry keeps its mark, as the comment may or may not have gone through; a later
            // call reports it instead of trying again.
            throw;
        } catch (const std::exception& e) {
            out = {false, app::utf8_prefix(e.what(), 120)};
        }
        // Taken out whatever the outcome, so a comment that failed here is recorded and not tried
        // again.
        change(o, false);
        if (out.ok)
            log("  💬 first comment added under the scheduled post: " + app::shorten(o.comment, 40));
        else
            failed(o, out.reason);
    }
}

}  // namespace engine
