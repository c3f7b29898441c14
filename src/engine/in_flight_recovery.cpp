// The start of a posting run: a history row torn by a crash or a full disk is cut, and
// every in-flight mark left by a run that ended after its press (the browser or the program
// killed, the power gone) settles its file as unconfirmed: the post may be live, so the
// file is never posted again on its own; the user answers "It was posted" or "Post again".
#include <filesystem>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/paths.hpp"
#include "engine/engine.hpp"
#include "engine/in_flight.hpp"
#include "engine/page_lists.hpp"
#include "media/captions.hpp"
#include "platform/path_text.hpp"

namespace fs = std::filesystem;

namespace engine {

namespace {

constexpr const char* LEFT_BY_EARLIER_RUN =
    "pressed by a run that ended before a confirmation came (the browser or the program "
    "stopped); the post may be live";

// Rows written for the mark's file since the mark: its outcome was recorded after all.
bool recorded_since(const fs::path& history, const InFlightMark& m) {
    const std::string file =
        m.file == "(text post)" ? m.file : platform::path_text(platform::u8path(m.file).filename());
    std::string caption_start = app::utf8_prefix(m.caption, 40);
    for (char& c : caption_start)
        if (c == '\n') c = ' ';
    for (const auto& row : read_history_rows(history, 500)) {
        auto text = [&](const char* col) {
            auto it = row.find(col);
            return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        if (text("datetime") < m.time) break;  // newest first: older rows cannot be it
        // Page names repeat across accounts: the account tells their rows apart.
        if (text("account") != m.account || text("page") != m.page || text("kind") != m.kind ||
            text("file") != file)
            continue;
        if (file == "(text post)" && !text("caption").starts_with(caption_start)) continue;
        return true;
    }
    return false;
}

}  // namespace

fs::path Engine::in_flight_dir() const {
    if (deps_.in_flight_dir) return *deps_.in_flight_dir;
    return history_.file().parent_path() / "in_flight";
}

int Engine::recover_in_flight() {
    if (history_.cut_torn_tail() > 0)
        log("  post_history.csv: 1 torn row at its end (a write cut short by a crash or a full "
            "disk) was cut off.");
    const app::LogFn lf = [this](std::string_view m) { log(m); };
    int settled = 0;
    for (auto& left : InFlight(in_flight_dir()).left_over()) {
        if (!left.mark) {
            // Hand-edited or damaged: it is kept aside for a look, and settles nothing.
            std::error_code ec;
            fs::path aside = left.file;
            aside += ".unreadable";
            fs::rename(left.file, aside, ec);
            log("  ⚠ In-flight mark " + platform::path_text(left.file.filename()) +
                " could not be read (set aside): check that page's latest post by hand.");
            continue;
        }
        const InFlightMark& m = *left.mark;
        if (recorded_since(history_.file(), m)) {
            InFlight::remove(left.file);
            continue;
        }
        const std::string key = m.kind + "_unconfirmed";
        const auto when = slot_of_text(m.slot);
        // The title went with the press: it is used up unless that happened already.
        if (!m.titles_file.empty() && media::first_title(m.titles_file) == m.title)
            media::consume_title(m.titles_file, lf);
        bool on_page = false;
        try {
            on_page = host_.cfg().update([&](Json& c) {
                const bool found = add_page_name(c, m.page_id, key, m.name);
                if (found)
                    set_page_entry(c, m.page_id, key + "_info", m.name,
                                   unconfirmed_info(m.caption, when, app::to_local(clock_->now())));
                return found;
            });
        } catch (const std::exception& e) {
            // The configuration cannot be saved (a full disk): the mark stays for the next run.
            log(std::string("  ⚠ In-flight mark of ") + m.page + " " + m.kind + " " + m.name +
                " not settled yet: " + e.what());
            continue;
        }
        const Json pg = {{"account_name", m.account}, {"name", m.page}};
        history_._record_history(pg, m.kind, m.file, m.caption, when, "unconfirmed",
                                 LEFT_BY_EARLIER_RUN);
        InFlight::remove(left.file);
        ++settled;
        count_failed();
        count_unconfirmed();
        add_failure(m.page + " / " + (m.file == "(text post)" ? m.file : m.name), "file",
                    std::string("unconfirmed: ") + LEFT_BY_EARLIER_RUN);
        log("  ⚠ UNCONFIRMED [" + m.page + "] " + m.kind + ": " + m.name +
            " — an earlier run pressed Share and ended before a confirmation came; the post "
            "may be live, so it is not sent again." +
            (on_page ? " Answer \"It was posted\" or \"Post again\" in the Queue or History."
                     : " (the page is no longer in the list)"));
    }
    return settled;
}

}  // namespace engine
