// The texts the browser flows look for on Business Suite and the main site: per flow and
// step, the labels of its controls (and the few selectors and marker texts), in the order
// they are tried. The built-in table ships with the program; two sources put labels ahead
// of the built-in ones without a new build: "site-texts.json" in the data folder (the
// user's own), and a signed site-texts pack fetched with the updates (the last good one
// is kept in the data folder as "site-texts-pack.json").
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.hpp"

namespace browser {

// What a step's entries are.
enum class EntryKind {
    label,     // a control's accessible name or visible text
    selector,  // a CSS selector
    role,      // an ARIA role, found by role rather than by name
    text,      // a text the page shows (a marker of a state)
};

// One step of a flow in the built-in table.
struct SiteStep {
    std::string name;   // the step's name in site-texts.json ("share")
    std::string title;  // how the step is named in a sentence ("Share")
    EntryKind kind = EntryKind::label;
    std::vector<std::string> entries;  // built-in, in the order they are tried
};

struct SiteFlow {
    std::string name;   // "reel"
    std::string title;  // "the reel composer"
    std::vector<SiteStep> steps;
};

// The table the program ships with.
const std::vector<SiteFlow>& builtin_site_texts();
// The built-in step, absent for a name the table does not know.
const SiteFlow* find_flow(std::string_view flow);
const SiteStep* find_step(std::string_view flow, std::string_view step);

// Labels added ahead of the built-in ones: flow -> step -> labels.
struct SiteOverlay {
    struct Entry {
        std::string flow, step;
        std::vector<std::string> labels;
    };
    std::vector<Entry> entries;
    const std::vector<std::string>* find(std::string_view flow, std::string_view step) const;
};

// An overlay read from its JSON form ({"reel": {"share": ["Go live"]}}), or why it was
// refused (an unknown flow or step, a value that is not a list of non-empty texts).
struct OverlayRead {
    std::optional<SiteOverlay> overlay;
    std::string reason;  // "" when read
};
OverlayRead parse_site_overlay(const app::Json& doc);

// A signed site-texts pack: a JSON object {"format", "body", "signature"} whose `body`
// is the JSON text of {"version", "date", "texts"}; the release key's signature covers
// the line "Quintvale site texts" and the body, so the version and date are signed too.
inline constexpr std::string_view PACK_FORMAT = "quintvale-site-texts";
inline constexpr std::string_view PACK_HEADER = "Quintvale site texts\n";

struct SitePack {
    std::string version;  // dotted numbers
    std::string date;     // as the pack states it (YYYY-MM-DD)
    SiteOverlay overlay;
};
struct PackRead {
    std::optional<SitePack> pack;
    std::string reason;  // "" when good
};
// Checks a pack's text with the release key (the 65-byte P-256 point): the format, the
// signature, then the body's version, date and texts.
PackRead read_site_pack(std::string_view text, std::string_view public_key);
// True when version `a` is older than `b` (dotted numbers, as the updater compares them).
bool pack_version_older(std::string_view a, std::string_view b);

// The effective table: the local file's labels, then the pack's, then the built-in ones,
// without repeats. What was refused and why is kept for site_texts to show.
class SiteTexts {
  public:
    SiteTexts() = default;
    SiteTexts(std::optional<SiteOverlay> local, std::optional<SitePack> pack);

    // The labels (or selectors, or texts) of a step in the order they are tried; the
    // built-in ones alone for a step no source names. Empty for an unknown step.
    std::vector<std::string> labels(std::string_view flow, std::string_view step) const;
    // flow -> step -> labels, in the table's order.
    app::Json to_json() const;

    const std::optional<SitePack>& pack() const { return pack_; }
    bool has_local() const { return local_.has_value(); }

    std::string local_refused;  // why site-texts.json was refused; "" when read or absent
    std::string pack_refused;   // why the kept pack was refused; "" when good or absent

  private:
    std::optional<SiteOverlay> local_;
    std::optional<SitePack> pack_;
};

// The file names in the data folder.
inline constexpr std::string_view LOCAL_TEXTS_FILE = "site-texts.json";
inline constexpr std::string_view KEPT_PACK_FILE = "site-texts-pack.json";

// Reads both sources from `data_dir` (the pack checked with `public_key`) into a table.
SiteTexts load_site_texts(const std::filesystem::path& data_dir, std::string_view public_key);

// The table the flows use now, shared by every thread. Loaded from the data folder with
// the key given to set_site_texts_key at first use, and again after reload_site_texts.
std::shared_ptr<const SiteTexts> site_texts();
// The release key the kept pack is checked with (the bridge gives the updater's key).
void set_site_texts_key(std::string key);
// Reads the data folder again; returns the new table.
std::shared_ptr<const SiteTexts> reload_site_texts();
// The labels of one step in the table in use now.
std::vector<std::string> site_labels(std::string_view flow, std::string_view step);

}  // namespace browser
