// Page discovery: which Facebook Pages an account manages, read from its own logged-in
// browser. The Business Suite home embeds some pages as JSON; the main site's list of the
// user's pages shows all of them once it has been scrolled to its end.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/json.hpp"
#include "browser/cdp/tab.hpp"
#include "browser/step_failure.hpp"

namespace browser {

// One discovered page: its id (decimal digits) and display name.
struct DiscoveredPage {
    std::string id;
    std::string name;
    bool operator==(const DiscoveredPage&) const = default;
};

// The id-to-name map of a discovery, ordered by first insertion. An id already present is
// never overwritten: the first name found for a page wins.
class PageMap {
  public:
    // Adds the pair unless the id is present; true when it was added.
    bool add(const std::string& id, const std::string& name);
    bool contains(const std::string& id) const { return ids_.count(id) != 0; }
    std::size_t size() const { return pages_.size(); }
    // The discovered page list: one record per entry, in map order.
    const std::vector<DiscoveredPage>& pages() const { return pages_; }

  private:
    std::vector<DiscoveredPage> pages_;
    std::unordered_set<std::string> ids_;
};

// One link of the rendered list: the raw href attribute and the trimmed text (80 characters).
struct LinkPair {
    std::string href;
    std::string text;
};

// The asset entries of the home document: group 1 the page id, group 2 the body of a JSON
// string (any character but a double quote or backslash, or a backslash and one character).
inline constexpr std::string_view PAGE_RE =
    R"re("asset_type":"PAGE","asset_id":"(\d+)","name":"((?:[^"\\]|\\.)*)")re";
// The GraphQL page nodes of the home document, with the same two groups.
inline constexpr std::string_view PAGE_RE_GQL =
    R"re("__typename":"Page","business_object_id":"(\d+)","name":"((?:[^"\\]|\\.)*)")re";
// Business portfolio ids in the home document (they only name the portfolios in the log).
inline constexpr std::string_view BUSINESS_ID_RE = R"re(business_id["\\=:/]+(\d{6,}))re";

// Row texts that are never taken as a page name.
// Both from the site-texts table's "discovery" flow.
std::vector<std::string> LINK_SKIP_WORDS();
// Labels of the buttons that load more of the list, clicked in this order.
std::vector<std::string> LOAD_MORE_LABELS();
// Texts the list of the user's Pages shows once drawn, with or without a Page.
std::vector<std::string> LIST_MARKERS();

// Steps of the list scrape and when it gives up.
inline constexpr int SCRAPE_MAX_STEPS = 400;
inline constexpr int SCRAPE_STALE_STEPS = 25;
inline constexpr int LOAD_MORE_EVERY = 3;

// Called after each scroll step of the list with the step number and the map's size.
using ScrapeTrace = std::function<void(int step, std::size_t size)>;

// The discovered page list of a logged-in account, or the empty list. Launches hidden and
// closes the browser before returning; a launch error reaches the caller, and so does
// SiteChanged when no Page was found and the list is not the one the scrape knows.
std::vector<DiscoveredPage> fetch_pages_biz(const std::string& profile_name, const app::LogFn& log);

// Reads the Business Suite home already open in `page`, then the list of the user's pages,
// scrolled to its end. Gives the id-to-name map; throws SiteChanged as fetch_pages_biz.
PageMap _scrape_all_pages(cdp::Tab& page, const app::LogFn& log, const ScrapeTrace& trace = {});

// Opens the Business Suite home in the tab, lets it settle for settle_ms, then scrapes every
// page; a failure on the way is logged as "  fetch error: {e}" and gives an empty list
// (SiteChanged reaches the caller).
std::vector<DiscoveredPage> scrape_from_home(cdp::Tab& tab, const app::LogFn& log,
                                             long long settle_ms);

// Adds the matches of PAGE_RE and PAGE_RE_GQL in the current document to the map and gives
// the document's HTML.
std::string _grab(cdp::Tab& page, PageMap& out);
// The same on a document's HTML.
void grab_document(std::string_view html, PageMap& out);

// Adds the pages of the rendered list to the map. Never fails.
void _grab_links(cdp::Tab& page, PageMap& out);
// The walk over the list's links: name links set the current name, id links add pages.
void take_links(const std::vector<LinkPair>& links, const std::string& www_origin, PageMap& out);

// Distinct business ids of the home document, in order of first appearance.
std::vector<std::string> business_ids(std::string_view html);

// The progress line when the count passes into a new multiple of 20.
std::optional<std::string> progress_line(std::size_t last, std::size_t now);

}  // namespace browser
