// Whole posting runs (the program's run-once, in process) against the practice site with
// the reel composer's Share renamed: the run's rows and summary name the step, no Page is
// called dead and the account's other page is not tried; the next run posts once the new
// label is taught, by site-texts.json, or, separately, by a signed site-texts pack made
// with scripts/sign-release and a throw-away key, fetched from a loopback update address.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/json_util.hpp"
#include "app/paths.hpp"
#include "bridge/api.hpp"
#include "browser/poster.hpp"
#include "browser/site_texts.hpp"
#include "poster_support.hpp"
#include "support/test_support.hpp"
#include "unit/net/loopback.hpp"

using app::Json;
using poster_tests::site;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

// Takes one fixture through two run_once calls per test, with a renamed Share during both and the
// new label taught in between. The suite logs a single profile in; SetUp then resets the site,
// removes old labels and history, and writes a config whose two pages share that profile, so one
// broken step concerns both. Results are read back from the site's publication record,
// post_history.csv, config.json and the part of app.log the run added. Each test starts the Api
// itself, since the pack test must first set the update address and supply its key. TearDown waits
// for it to be idle before dropping it.
constexpr const char* USER = "100002";
constexpr const char* PROFILE = "sitechg_run";

// The command's stderr is folded into the pipe, so the returned text holds both streams. A
// non-zero status is an EXPECT failure: the test is marked failed, yet the caller still gets the
// output and goes on.
std::string run_command(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::array<char, 4096> buf{};
    while (fgets(buf.data(), buf.size(), p)) out += buf.data();
    const int st = pclose(p);
    EXPECT_EQ(st, 0) << cmd << "\n" << out;
    return out;
}

// Reads two digits at a time, so "0aff" gives the bytes 0x0a and 0xff. The i + 1 bound ignores an
// odd last digit and is also right for an empty string; a pair without a hex digit makes std::stoi
// throw.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

class SiteChangeRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site();
        // A local Poster, gone when this function returns, so it does not hold the profile when a
        // run opens its own browser on it. The login stays in the profile.
        browser::Poster login(PROFILE, {}, true);
        login.open();
        poster_tests::login(login, USER);
    }
    void SetUp() override {
        site().reset();
        // A label taught by an earlier test would let the first run find the renamed Share, and
        // old rows could satisfy the CSV checks. Removing a file that is not there does nothing.
        for (const char* f : {"site-texts.json", "site-texts-pack.json", "post_history.csv"})
            fs::remove(app::DATA_DIR() / f);
        Json pages = Json::array();
        const Json practice = site().pages_of(USER);
        for (int i = 0; i < 2; ++i) {
            const fs::path folder = media / ("page" + std::to_string(i));
            fs::create_directories(folder);
            // A copy per page, because a posted clip leaves its folder: expect_both_post checks
            // just that.
            fs::copy_file(poster_tests::video_file("clip.mp4"), folder / "clip.mp4",
                          fs::copy_options::overwrite_existing);
            pages.push_back({{"page_id", practice.at(i).at("id")},
                             {"name", "Page " + std::to_string(i)},
                             {"token", "browser"},
                             {"account_id", PROFILE},
                             {"account_name", "Bilal"},
                             {"reel_enabled", true},
                             {"reel_folder", folder.string()},
                             {"reel_per_day", 1},
                             {"reel_mode", "immediate"},
                             {"reel_gap", 0}});
        }
        // With a concurrency of 1 the pages go one after the other, so Page 0 is the one that
        // meets the renamed Share and Page 1 the one not tried.
        write_file(app::DATA_DIR() / "config.json",
                   Json{{"pages", pages}, {"concurrency", 1}, {"page_check", false}}.dump());
    }
    void TearDown() override {
        if (api) api->wait_idle();
        api.reset();
        setenv("QUINT_UPDATE_URL", "", 1);
    }
    // Connectivity and notifications are replaced by stubs and the analytics loop is off, so a run
    // depends on the practice site alone. Without a key the updater options keep their own public
    // key; a given key is raw bytes, not hex.
    void start_api(const std::optional<std::string>& key = std::nullopt) {
        bridge::ApiOptions o;
        o.data_dir = app::DATA_DIR();
        o.auto_analytics_loop = false;
        o.engine_deps.online = [] { return true; };
        o.notifier = [](const std::string&, const std::string&) { return true; };
        if (key) o.updater.public_key = *key;
        api = std::make_unique<bridge::Api>(std::move(o));
    }
    // One run-once to its end; the lines it wrote to app.log, without their times.
    std::vector<std::string> run_once() {
        const fs::path log = app::DATA_DIR() / "app.log";
        // app.log grows over the runs of the program, so its size beforehand marks where this
        // run's lines begin.
        const size_t before = fs::exists(log) ? read_file(log).size() : 0;
        EXPECT_EQ(api->call("run_once", Json::array()).value["ok"], true);
        api->wait_idle();
        const std::string text = read_file(log).substr(before);
        std::vector<std::string> out;
        for (size_t s = 0, e; (e = text.find('\n', s)) != std::string::npos; s = e + 1) {
            std::string line = text.substr(s, e - s);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Cuts at the first "] " and keeps what follows, indent included: "[09:00]   ⚠ x"
            // becomes "  ⚠ x", which the starts_with check on the summary line needs.
            const auto at = line.find("] ");
            out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return out;
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string s;
        for (const auto& l : lines) s += l + "\n";
        return s;
    }
    int reels_published() {
        int n = 0;
        for (const auto& p : site().published())
            if (p.value("kind", "") == "reel") ++n;
        return n;
    }

    // A renamed Share: the first page's row names the step, the second page's says it was
    // not tried, the summary says it once, and no Page or account is marked.
    void expect_site_change_run() {
        site().set("rename", "reel:Share=Go live");
        const auto lines = run_once();
        const std::string log = joined(lines);
        EXPECT_EQ(reels_published(), 0) << log;
        const std::string csv = read_file(app::DATA_DIR() / "post_history.csv");
        // The match begins after the leading column and ends at the first label looked for, so the
        // time and the list of controls the page showed may differ.
        EXPECT_NE(
            csv.find(",Page 0,reel,clip.mp4,immediate,clip,failed,\"The site changed: the reel "
                     "composer's 'Share' step was not found (looked for 'Share'"),
            std::string::npos)
            << csv;
        EXPECT_NE(csv.find(",Page 1,reel,clip.mp4,immediate,,failed,not tried: the site changed"),
                  std::string::npos)
            << csv;
        int summary = 0;
        for (const auto& l : lines) {
            if (l.starts_with("  ⚠ The site changed: the reel composer's 'Share' step") &&
                l.find("1 account(s), 1 more page(s) not tried") != std::string::npos)
                ++summary;
            EXPECT_EQ(l.find("unpublished"), std::string::npos) << l;
            EXPECT_EQ(l.find("suspended"), std::string::npos) << l;
        }
        EXPECT_EQ(summary, 1) << log;
        if (summary != 1) {
            for (const auto& l : lines)
                if (l.find("site changed") != std::string::npos) ADD_FAILURE() << "[" << l << "]";
        }
        const Json cfg = app::parse_outside_json(read_file(app::DATA_DIR() / "config.json")).value;
        // contains comes first because operator[] on a const Json must not be given a missing key.
        EXPECT_FALSE(cfg.contains("account_status") && cfg["account_status"].contains(PROFILE))
            << cfg.dump();
        if (cfg.contains("page_status")) {
            for (const auto& [id, st] : cfg["page_status"].items())
                EXPECT_EQ(st.dump().find("dead"), std::string::npos) << id << ": " << st.dump();
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(fs::exists(media / ("page" + std::to_string(i)) / "clip.mp4"));
    }
    // Runs after expect_site_change_run and needs what it left: both clips in place, no reel
    // published and Share still renamed. A count of 2 therefore means both posts went through the
    // taught label.
    void expect_both_post() {
        const auto lines = run_once();
        EXPECT_EQ(reels_published(), 2) << joined(lines);
        for (int i = 0; i < 2; ++i)
            EXPECT_FALSE(fs::exists(media / ("page" + std::to_string(i)) / "clip.mp4"));
    }

    // Declared before api, so the folders outlive it on destruction.
    testing_support::TempDir media;
    std::unique_ptr<bridge::Api> api;
};

}  // namespace

TEST_F(SiteChangeRun, ARenamedShareIsOneSiteChangeAndSiteTextsJsonMakesTheNextRunPost) {
    start_api();
    expect_site_change_run();
    // The same Api goes on to the second run without a reload call, so the run has to pick the new
    // file up by itself.
    write_file(app::DATA_DIR() / "site-texts.json", R"({"reel": {"share": ["Go live"]}})");
    expect_both_post();
}

TEST_F(SiteChangeRun, ASignedPackFromTheUpdateAddressMakesTheNextRunPost) {
    // A throw-away release key; its pack teaches the new label.
    testing_support::TempDir keys;
    const std::string tools = std::string(QUINT_SOURCE_DIR) + "/scripts/sign-release";
    run_command(tools + " --new-key " + (keys / "release.pem").string() + " " +
                (keys / "release.hex").string());
    write_file(keys / "texts.json", R"({"reel": {"share": ["Go live"]}})");
    run_command(tools + " --texts --version 5 --out " + (keys / "site-texts-pack.json").string() +
                " " + (keys / "release.pem").string() + " " + (keys / "texts.json").string());
    std::string hex;
    {
        std::ifstream in(keys / "release.hex");
        // Comment lines starting with # and empty lines are passed over; the last other line is
        // the key.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') hex = line;
    }
    const std::string pack = read_file(keys / "site-texts-pack.json");
    net_test::Loopback server;
    server.server.Get("/site-texts-pack.json",
                      [&](const httplib::Request&, httplib::Response& res) {
                          res.set_content(pack, "application/json");
                      });
    server.start();
    setenv("QUINT_UPDATE_URL", (server.base() + "/version.json").c_str(), 1);

    start_api(from_hex(hex));
    expect_site_change_run();
    api->call("check_updates", Json::array({true}));
    api->wait_idle();
    const Json texts = api->call("site_texts", Json::array()).value;
    // Shows that the pack was accepted under the throw-away key before the posting run relies on
    // it.
    ASSERT_EQ(texts["pack"]["version"], "5") << texts["pack"].dump();
    EXPECT_EQ(texts["flows"]["reel"]["share"][0], "Go live");
    expect_both_post();
}
