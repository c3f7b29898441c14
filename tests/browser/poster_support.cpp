/*
 * Builds one practice site with its temporary folders on first use, points the environment's
 * origins at it, and lets tests drive and inspect it. Calling site() before a Poster is created
 * puts the origins, speed and data folder in place. A Poster reports into LogLines through a
 * callback, while only_publication() reads back what the site itself recorded.
 */
#include "poster_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/paths.hpp"
#include "browser/profiles.hpp"
#include "browser_support.hpp"
#include "platform/process.hpp"
#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"

namespace poster_tests {

namespace {

// Set up on first use and torn down at exit (the site stops before its data folder goes).
struct World {
    // The origins can be set only after start(0), which takes a free port. They overwrite existing
    // values; the speed, with a last argument of 0, keeps one given from outside.
    World() {
        setenv("QUINT_SPEED", "0.02", 0);
        app::set_data_dir(data.path());
        site = std::make_unique<sandbox::PracticeSite>();
        site->start(0);
        port = site->port();
        setenv("QUINT_WWW_ORIGIN", site->origin().c_str(), 1);
        setenv("QUINT_BUSINESS_ORIGIN", site->business_origin().c_str(), 1);
    }
    testing_support::TempDir data;
    testing_support::TempDir media;
    std::unique_ptr<sandbox::PracticeSite> site;
    int port = 0;
};

World& world() {
    static World w;
    return w;
}

}  // namespace

sandbox::PracticeSite& site() {
    return *world().site;
}

void stop_site() {
    world().site->stop();
}

void restart_site() {
    World& w = world();
    // The assignment destroys the old site before start() takes the saved port, so the origins in
    // the environment stay valid. References obtained from site() earlier dangle afterwards.
    w.site = std::make_unique<sandbox::PracticeSite>();
    w.site->start(w.port);
}

std::string video_file(const std::string& name) {
    auto path = world().media.path() / name;
    // A real clip: a posting run's pre-flight reads it (the practice site takes any bytes).
    testing_support::write_file(path, sandbox::sample_clip_bytes());
    return path.string();
}

app::LogFn LogLines::fn() {
    // The callback captures `this`, so the LogLines must outlive the Poster using it.
    return [this](std::string_view line) {
        std::lock_guard lock(mu_);
        lines_.emplace_back(line);
    };
}

std::vector<std::string> LogLines::lines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

bool LogLines::has(const std::string& part) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

std::string LogLines::text() const {
    std::string out;
    // lines() takes the lock; locking here as well would deadlock, as the mutex isn't recursive.
    for (const auto& l : lines()) out += l + "\n";
    return out;
}

void LogLines::clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
}

app::LocalDateTime minutes_from_now(long long minutes) {
    auto t = app::to_local(std::chrono::system_clock::now());
    // At 10:00:45, 35 minutes ahead gives 10:35:00, a real lead of 34:15.
    t.second = 0;
    return app::add_minutes(t, minutes);
}

std::string stamp(const app::LocalDateTime& t) {
    return app::format_local(t, "%Y-%m-%d %H:%M");
}

app::Json only_publication() {
    app::Json all = site().published();
    EXPECT_EQ(all.size(), 1u) << all.dump();
    // The expectation doesn't stop the test, so an empty object is returned for callers to index.
    return all.empty() ? app::Json::object() : all[0];
}

void login(browser::Poster& poster, const std::string& user_id) {
    poster.tab().navigate(site().origin() + "/__login?user=" + user_id + "&next=/");
}

std::string first_page_of(const std::string& user_id) {
    return site().pages_of(user_id).at(0).at("id").get<std::string>();
}

int chromes_on(const std::string& profile_name) {
    const auto dir = browser::_profile_dir(profile_name);
    int n = 0;
    for (const auto& p : platform::list_processes())
        if (browser::holds_profile(p.command_line, dir)) ++n;
    return n;
}

bool no_chrome_left(const std::string& profile_name) {
    return browser_tests::wait_until([&] { return chromes_on(profile_name) == 0; },
                                     std::chrono::seconds(10));
}

}  // namespace poster_tests
