// Everything the practice site remembers between requests: its switches, the pages that
// were created on it and every publication made through its composers.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "controls.hpp"

namespace sandbox {

// One Facebook Page of a practice account.
struct PracticePage {
    std::string id;    // decimal digits
    std::string name;  // display name
    std::string slug;  // the vanity address segment, "" for pages reached by profile.php?id=
};

// Shared by every request thread; every member function takes the one lock.
class SiteState {
  public:
    SiteState() = default;

    Controls controls() const;
    // Applies one switch; gives an error text or "".
    std::string set(std::string_view key, std::string_view value);
    // Back to the defaults: switches, created pages and publications.
    void reset();

    // The pages of an account: its standing pages (as many as the "pages" switch) and then
    // the pages created on the site, in creation order.
    std::vector<PracticePage> pages_of(const std::string& user_id) const;
    // Adds a page created through the page-creation form and gives it.
    PracticePage create_page(const std::string& user_id, const std::string& name,
                             const std::string& category);

    // Records one publication (the record is stamped with its local time) and gives it.
    app::Json record(app::Json publication);
    app::Json publications() const;
    // Comments added under posts, oldest first: `page_id`, `post_no` (the publication's
    // number), `as` ("page" or "person"), `author`, `text`, `at`.
    void add_comment(app::Json comment);
    app::Json comments() const;
    app::Json created_pages() const;

    // The feed and reels scrolling of each account: per user and mode ("feed", "reels")
    // the number of scroll steps down and up and the deepest position reached.
    void note_scroll(const std::string& user_id, const std::string& mode, long long y);
    app::Json scrolls() const;
    // Every visit of an analytics page, oldest first: `page` (insights, monetization,
    // policy, earnings) and `asset_id`.
    void note_visit(const std::string& page, const std::string& asset_id);
    app::Json visits() const;

  private:
    mutable std::mutex mu_;  // guards every member below
    Controls controls_;
    std::map<std::string, std::vector<PracticePage>> created_;  // by user id
    app::Json created_log_ = app::Json::array();
    app::Json published_ = app::Json::array();
    app::Json comments_ = app::Json::array();
    app::Json scrolls_ = app::Json::object();
    app::Json visits_ = app::Json::array();
    long long next_created_ = 1;
};

}  // namespace sandbox
