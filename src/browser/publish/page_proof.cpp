// The Poster's look on the Page itself: it opens a list of the Page's posts in its one tab
// and reads the newest items for the caption.
#include "browser/publish/page_proof.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "app/json_util.hpp"
#include "browser/account/account_check.hpp"
#include "browser/origins.hpp"
#include "browser/publish/poster.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"

namespace browser {

ProofPlaces proof_places(app::PostKind kind, bool scheduled) {
    ProofPlaces out;
    if (kind == app::PostKind::story) {
        out.places[out.count++] = &PAGE_STORIES;
        return out;
    }
    if (scheduled) {
        out.places[out.count++] = &PAGE_SCHEDULED;
        return out;
    }
    out.places[out.count++] = &PAGE_TIMELINE;
    if (kind == app::PostKind::reel) out.places[out.count++] = &PAGE_REELS;
    return out;
}

std::string proof_address(const ProofPlace& place, const std::string& page_id) {
    std::string path(place.path);
    const std::string mark = "{page_id}";
    if (auto at = path.find(mark); at != std::string::npos) path.replace(at, mark.size(), page_id);
    return (place.site == ProofSite::www ? WWW_ORIGIN() : BUSINESS_ORIGIN()) + path;
}

namespace {

// The text trimmed, with every run of blanks (line ends and no-break spaces included)
// folded into one blank.
std::string folded(std::string_view text) {
    std::string out;
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool nbsp =
            c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0;
        if (nbsp || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = !out.empty();
            if (nbsp) ++i;
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += text[i];
    }
    return out;
}

}  // namespace

std::string caption_key(std::string_view caption) {
    return app::utf8_prefix(folded(caption), PROOF_CAPTION_CHARS);
}

bool shows_caption(std::string_view item_text, std::string_view caption) {
    const std::string key = caption_key(caption);
    return !key.empty() && folded(item_text).find(key) != std::string::npos;
}

bool shows_file(std::string_view item_text, std::string_view file_name) {
    const std::string key = folded(file_name);
    if (key.empty()) return false;
    for (std::size_t at = 0; at <= item_text.size();) {
        const std::size_t end = std::min(item_text.find_first_of("\n\t", at), item_text.size());
        if (folded(item_text.substr(at, end - at)) == key) return true;
        at = end + 1;
    }
    return false;
}

// Whether one of the lines or cells of a story's row reads like a file's name ("clip 3.mp4":
// a dot and two to five letters or digits at its end). A list whose rows show no such line
// does not show file names at all, so a name missing from it proves nothing.
bool shows_a_file_name(std::string_view item_text) {
    for (std::size_t at = 0; at <= item_text.size();) {
        const std::size_t end = std::min(item_text.find_first_of("\n\t", at), item_text.size());
        const std::string line = folded(item_text.substr(at, end - at));
        const std::size_t dot = line.rfind('.');
        if (dot != std::string::npos && dot > 0) {
            const std::size_t ext = line.size() - dot - 1;
            if (ext >= 2 && ext <= 5 &&
                std::all_of(line.begin() + static_cast<std::ptrdiff_t>(dot) + 1, line.end(),
                            [](unsigned char c) { return std::isalnum(c) != 0; }))
                return true;
        }
        at = end + 1;
    }
    return false;
}

// The posts of a list in the tab: by the site texts' selectors when the list names a
// step (the first that finds any), else by the list's role.
cdp::Locator Poster::proof_items(const ProofPlace& place) {
    if (place.item_step.empty()) return tab().role(std::string(place.item_role));
    const auto selectors = site_labels("page_proof", place.item_step);
    for (const auto& selector : selectors)
        if (tab().css(selector).count() > 0) return tab().css(selector);
    return tab().css(selectors.empty() ? std::string("[role='row']") : selectors.front());
}

PageLook Poster::find_on_page(const std::string& page_id, app::PostKind kind,
                              const std::string& caption, bool scheduled) {
    // A story is known by its file's name, every other post by its caption.
    const bool story = kind == app::PostKind::story;
    if ((story ? folded(caption) : caption_key(caption)).empty()) return PageLook::could_not_look;
    const ProofPlaces where = proof_places(kind, scheduled);
    bool read_any = false;
    // For a story: whether the list showed any file name (see shows_a_file_name).
    bool names_shown = false;
    for (std::size_t p = 0; p < where.count; ++p) {
        const ProofPlace& place = *where.places[p];
        try {
            tab().navigate(proof_address(place, page_id));
            // The list may fill in after the document has loaded.
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(static_cast<long long>(_ws(6) * 1000));
            int count = 0;
            for (;;) {
                count = proof_items(place).count();
                if (count > 0 || std::chrono::steady_clock::now() >= until) break;
                session_.poll_pause(_w(500));
            }
            if (lower(tab().url()).find("login") != std::string::npos) {
                session_.say("page proof: the " + std::string(place.name) + " asked for a login.");
                continue;
            }
            read_any = true;
            const int n = std::min<int>(count, static_cast<int>(PROOF_NEWEST));
            const cdp::Locator items = proof_items(place);
            for (int i = 0; i < n; ++i) {
                const std::string text = items.nth(i).inner_text();
                if (story ? shows_file(text, caption) : shows_caption(text, caption))
                    return PageLook::found;
                names_shown = names_shown || (story && shows_a_file_name(text));
            }
        } catch (const std::exception& e) {
            session_.say("page proof (" + std::string(place.name) + ") error: " + e.what());
        }
    }
    // A story missing from a list that shows no file names (or no stories at all) may have
    // gone out all the same: taken for "not found" it would be given back and posted twice.
    if (story && read_any && !names_shown) {
        session_.say(
            "page proof: the stories list shows no file names, so it cannot show whether this "
            "story went out.");
        return PageLook::could_not_look;
    }
    return read_any ? PageLook::not_found : PageLook::could_not_look;
}

}  // namespace browser
