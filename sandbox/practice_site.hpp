// The practice site: a loopback imitation of the social network's main site (at the
// origin's root) and of Business Suite (under "/business"), for browser tests and for
// trying the tool without a real account. Every page says that it is the practice site.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.hpp"

namespace sandbox {

class DriveSite;
class SiteState;

class PracticeSite {
  public:
    PracticeSite();
    ~PracticeSite();  // stops the server
    PracticeSite(const PracticeSite&) = delete;
    PracticeSite& operator=(const PracticeSite&) = delete;

    // Listens on 127.0.0.1:`port` (0 picks a free port) and serves from a thread of its
    // own. Throws std::runtime_error when the port cannot be had.
    void start(int port = 0);
    // Stops serving and waits for the server thread; harmless when not running.
    void stop();

    int port() const;
    // The practice Drive, served under "/drive": origin() + "/drive" is QUINT_DRIVE_ORIGIN
    // and origin() + "/drive/download" QUINT_DRIVE_DOWNLOAD_URL. It starts with one public
    // folder, DEMO_DRIVE_FOLDER, holding a few small practice videos.
    DriveSite& drive();
    static constexpr const char* DEMO_DRIVE_FOLDER = "qvPracticeFolder01";

    // "http://127.0.0.1:PORT": the main site (QUINT_WWW_ORIGIN).
    std::string origin() const;
    // origin() + "/business": Business Suite (QUINT_BUSINESS_ORIGIN).
    std::string business_origin() const;
    // The program's update manifest (QUINT_UPDATE_URL): a share link of the Drive file
    // UPDATE_MANIFEST_FILE, which names the running version, so the program finds itself
    // up to date and never asks the real update address.
    std::string update_url() const;
    static constexpr const char* RELEASES_DRIVE_FOLDER = "qvPracticeReleases";
    static constexpr const char* UPDATE_MANIFEST_FILE = "qvPracticeVersionJson";

    // Sets one behaviour switch, as GET /__control/set?key=value does; throws
    // std::invalid_argument with the reason when the key or value is not accepted.
    void set(std::string_view key, std::string_view value);
    // The current switches, as GET /__control/state gives them.
    app::Json controls() const;
    // Back to the defaults, forgetting publications and created pages.
    void reset();

    // Every publication made through the composers, oldest first: objects with "page_id",
    // "kind", "file", "caption", "collaborator", "schedule" ("YYYY-MM-DD HH:MM" or "now"),
    // "composer", "user" and "at".
    app::Json published() const;
    // Every comment added under a post (as "/__control/comments" gives them).
    app::Json comments() const;
    // Every page created through the page-creation form.
    app::Json created_pages() const;
    // The pages of a practice account as the pages list shows them ("id", "name", "url").
    app::Json pages_of(const std::string& user_id) const;
    // How each account scrolled the feed and the reels: {user: {mode: {down, up, max_y,
    // last_y}}}, mode "feed" or "reels".
    app::Json scrolls() const;
    // Every visit of the insights, monetization, policy and earnings pages, oldest first
    // ({page, asset_id}).
    app::Json analytics_visits() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox
