#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "api_fixture.hpp"
#include "app/config.hpp"
#include "bridge/api.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::write_file;

namespace {

// Adds a seeded configuration and a recording opener to the shared fixture, so links and folders
// that a command opens end up in `opened`.
class Commands : public bridge_test::ApiTest {
  protected:
    void SetUp() override {
        // Pages 1 to 4 sit at indexes 0 to 3, which the tests use when they read `stored()`. Pages
        // 1 and 2 belong to account "a", page 4 to "b", and page 3 has no account, which makes it
        // the one "manual" page. Only page 1 has a folder, and only pages 1 and 4 have analytics.
        start(R"({
          "pages": [
            {"page_id": "1", "name": "One", "account_id": "a", "account_name": "A", "reel_folder": "/r"},
            {"page_id": "2", "account_id": "a", "account_name": "A"},
            {"page_id": "3", "name": "Tok"},
            {"page_id": "4", "account_id": "b", "account_name": "B"}],
          "accounts": [{"id": "a", "name": "A"}, {"id": "b", "name": "B"}],
          "account_status": {"a": "ok", "b": "verify"},
          "analytics": {"1": {"followers": 5}, "4": {"followers": 9}},
          "monetization": {"4": {"status": "x"}}})",
              [this](bridge::ApiOptions& o) {
                  o.opener = [this](const std::string& t) { opened.push_back(t); };
              });
    }

    // Destroyed before the base class's `api`, whose opener writes here. The base TearDown waits
    // for running tasks while this vector still exists.
    std::vector<std::string> opened;
};

}  // namespace

// Numbers out of range move to the nearest limit, while text that is no number falls back to the
// default. Concurrency runs from 1 to 6 with default 2, active minutes from 1 to 180 with default
// 10.
TEST_F(Commands, NumericSettersClampAndFallBack) {
    struct Case {
        const char* method;
        Json arg;
        Json value;
        const char* key;
    };
    // Fractions are cut, not rounded (4.9 gives 4), and text holding a number counts as that
    // number. The last row leaves active_minutes at 1, which is read back after the loop, so the
    // order of rows matters.
    const Case cases[] = {
        {"set_concurrency", 0, 1, "concurrency"},
        {"set_concurrency", 9, 6, "concurrency"},
        {"set_concurrency", "3", 3, "concurrency"},
        {"set_concurrency", "abc", 2, "concurrency"},
        {"set_concurrency", 4.9, 4, "concurrency"},
        {"set_active_minutes", 500, 180, "active_minutes"},
        {"set_active_minutes", "", 10, "active_minutes"},
        {"set_active_minutes", -2, 1, "active_minutes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.method, {c.arg}), (Json{{"ok", true}, {"value", c.value}}))
            << c.method << " " << c.arg;
        EXPECT_EQ(stored()[c.key], c.value);
    }
    EXPECT_EQ(api->runs().active_minutes(), 1);
    // Puts 9 into the configuration past the setter's clamp. The getter limits it to 6 when
    // reading and leaves the stored 9 alone.
    api->cfg().update([](Json& c) { c["concurrency"] = 9; });
    EXPECT_EQ(api->runs().concurrency(), 6);
    EXPECT_EQ(stored()["concurrency"], 9) << "concurrency() never saves";
}

TEST_F(Commands, ReliabilitySetsOnlyWhatIsGiven) {
    EXPECT_EQ(call("set_reliability"), (Json{{"ok", true},
                                             {"health_check", true},
                                             {"page_check", true},
                                             {"retry_max", 2},
                                             {"refusal_limit", 3}}));
    EXPECT_EQ(call("set_reliability", {false, nullptr}), (Json{{"ok", true},
                                                               {"health_check", false},
                                                               {"page_check", true},
                                                               {"retry_max", 2},
                                                               {"refusal_limit", 3}}));
    EXPECT_EQ(call("set_reliability", {nullptr, nullptr, nullptr, 50})["refusal_limit"], 20);
    EXPECT_EQ(call("set_reliability", {nullptr, nullptr, nullptr, 0})["refusal_limit"], 0);
    EXPECT_EQ(call("set_reliability", {nullptr, nullptr, 7})["retry_max"], 5);
    EXPECT_EQ(call("set_reliability", {nullptr, nullptr, "lots"})["retry_max"], 5);
    EXPECT_EQ(stored()["health_check"], false);
}

// The theme is compared with its case, so "Light" counts as unknown and gives "dark". Switches
// turn what they get into a real boolean before saving: 1 becomes true and empty text becomes
// false.
TEST_F(Commands, SwitchesStoreTruthValuesAndTheThemeIsExact) {
    EXPECT_EQ(call("set_theme", {"Light"}), (Json{{"theme", "dark"}}));
    EXPECT_EQ(call("set_theme", {"light"}), (Json{{"theme", "light"}}));
    call("set_show_browser", {1});
    call("set_rotate_ip", {""});
    Json c = stored();
    EXPECT_EQ(c["theme"], "light");
    EXPECT_EQ(c["show_browser"], true);
    EXPECT_EQ(c["rotate_ip"], false);
}

// An editor opened before Folders… set the page's folder: its Save sends only what the
// user changed and keeps the folder; a key that both changed is refused, nothing stored.
TEST_F(Commands, SaveKeepsWhatChangedElsewhereAndRefusesAClash) {
    const Json loaded = call("get_page", {"1"})["settings"];
    api->cfg().update([](Json& c) { c["pages"][0]["reel_folder"] = "/from/folders"; });
    EXPECT_EQ(call("save_page", {"1",
                                 {{"reel", {{"per_day", 4}}}},
                                 {{"reel", {{"per_day", loaded["reel"]["per_day"]}}}}})["ok"],
              true);
    EXPECT_EQ(stored()["pages"][0]["reel_folder"], "/from/folders");
    EXPECT_EQ(stored()["pages"][0]["reel_per_day"], 4);
    EXPECT_EQ(call("save_page", {"1",
                                 {{"reel", {{"folder", "/mine"}, {"gap", 9}}}},
                                 {{"reel", {{"folder", loaded["reel"]["folder"]}, {"gap", 60}}}}}),
              (Json{{"ok", false},
                    {"reason", "This page was changed elsewhere — reload?"},
                    {"changed_elsewhere", true}}));
    EXPECT_EQ(stored()["pages"][0]["reel_folder"], "/from/folders");
    EXPECT_FALSE(stored()["pages"][0].contains("reel_gap")) << "nothing of a refused call";
}

// The editor's clamps stay; the answer says what was stored differently and what was not
// stored at all.
TEST_F(Commands, SavePageReportsWhatItChangedAndWhatItIgnored) {
    struct Case {
        Json given;            // one reel setting
        Json stored;           // what reel_<setting> holds afterwards (null: not written)
        const char* reported;  // "changed", "ignored" or "" (neither)
    };
    const std::pair<const char*, Case> cases[] = {
        {"per_day", {-3, 0, "changed"}},
        {"per_day", {"-3", 0, "changed"}},
        {"per_day", {"lots", nullptr, ""}},  // refused whole (below)
        {"gap", {7.9, 7, "changed"}},
        {"gap", {1e9, 1000000000, ""}},
        {"gap", {"15", 15, ""}},
        {"sched_gap", {"  30 ", 30, ""}},
        {"folder", {"  /media/reels ", "/media/reels", "changed"}},
        {"folder", {"/media/reels", "/media/reels", ""}},
        {"sched_days", {3, nullptr, "ignored"}},
        {"done", {Json::array({"a.mp4"}), nullptr, "ignored"}},
        {"colour", {"red", nullptr, "ignored"}},
    };
    for (const auto& [setting, c] : cases) {
        api->cfg().update([](Json& doc) {
            for (auto& pg : doc["pages"])
                for (const char* k : {"reel_per_day", "reel_gap", "reel_sched_gap", "reel_folder",
                                      "reel_sched_days", "reel_done", "reel_colour"})
                    pg.erase(k);
        });
        const Json r = call("save_page", {"1", {{"reel", {{setting, c.given}}}}});
        const std::string what = std::string(setting) + " " + c.given.dump();
        if (std::string(setting) == "per_day" && c.given == "lots") {
            EXPECT_EQ(r["ok"], false) << what;
            continue;
        }
        ASSERT_EQ(r["ok"], true) << what << ": " << r.dump();
        const Json page = stored()["pages"][0];
        const std::string key = std::string("reel_") + setting;
        EXPECT_EQ(page.contains(key) ? page[key] : Json(nullptr), c.stored) << what;
        const std::string reported = c.reported;
        EXPECT_EQ(r["changed"], reported == "changed" ? Json::array({{{"kind", "reel"},
                                                                      {"setting", setting},
                                                                      {"given", c.given},
                                                                      {"stored", c.stored}}})
                                                      : Json::array())
            << what;
        EXPECT_EQ(r["ignored"], reported == "ignored"
                                    ? Json::array({{{"kind", "reel"}, {"setting", setting}}})
                                    : Json::array())
            << what;
    }
}

TEST_F(Commands, PageEditorReadsSavesAndToggles) {
    Json pg = call("get_page", {"2"});
    EXPECT_EQ(pg["name"], "2");
    EXPECT_EQ(pg["account"], "A");
    EXPECT_EQ(pg["settings"]["reel"]["gap"], 60);
    EXPECT_EQ(call("save_page", {"99", {{"reel", {{"gap", 5}}}}}),
              (Json{{"ok", false}, {"reason", "No page with id 99."}}));
    EXPECT_EQ(call("save_page", {"2", {{"reel", {{"gap", "5"}, {"sched_days", 3}}}}}),
              Json::parse(R"({"ok": true, "changed": [],
                              "ignored": [{"kind": "reel", "setting": "sched_days"}]})"));
    EXPECT_EQ(stored()["pages"][1]["reel_gap"], 5);
    EXPECT_FALSE(stored()["pages"][1].contains("reel_sched_days"));
    EXPECT_EQ(call("toggle_page", {"2"}), (Json{{"enabled", false}}));
    EXPECT_EQ(call("set_pages_enabled", {"manual", false}),
              (Json{{"ok", true}, {"count", 1}, {"enabled", false}}));
    EXPECT_EQ(stored()["pages"][2]["enabled"], false);
    EXPECT_EQ(call("set_pages_enabled", {"__all__", 1})["count"], 4);
}

// Bulk apply takes the flat keys and keeps values as sent, so "5" stays text where save_page would
// store a number. It also accepts reel_sched_days, which save_page drops.
TEST_F(Commands, BulkApplyWritesOnlyUnprotectedKeysExactlyAsSent) {
    Json r = call("bulk_apply", {{"1", "4"},
                                 {{"reel_per_day", "5"},
                                  {"name", "X"},
                                  {"reel_folder", "D:\\new"},
                                  {"reel_sched_days", 3}}});
    EXPECT_EQ(r, (Json{{"ok", true}, {"count", 2}}));
    Json c = stored();
    EXPECT_EQ(c["pages"][0]["reel_per_day"], "5");
    // The name and the folder are protected: they are skipped, and the other fields of the same
    // call are still written.
    EXPECT_EQ(c["pages"][0]["name"], "One");
    EXPECT_EQ(c["pages"][0]["reel_folder"], "/r");
    EXPECT_EQ(c["pages"][3]["reel_sched_days"], 3);
    EXPECT_FALSE(c["pages"][1].contains("reel_per_day"));
    EXPECT_TRUE(api->poll()["tree_dirty"]);
    // Null in place of the page list selects no pages, which is a success with count 0 and not a
    // refusal.
    EXPECT_EQ(call("bulk_apply", {nullptr, {{"x", 1}}})["count"], 0);
}

// Account "b" takes page 4 with it, along with that page's analytics and monetization entries. The
// entry for page 1 has to survive, which shows that pruning goes by the pages that remain.
TEST_F(Commands, RemovingAnAccountKeepsItsStatusAndPrunesAnalytics) {
    EXPECT_EQ(call("remove_account", {"b"}), (Json{{"ok", true}}));
    Json c = stored();
    EXPECT_EQ(c["pages"].size(), 3u);
    EXPECT_EQ(c["accounts"], (Json{{{"id", "a"}, {"name", "A"}}}));
    EXPECT_EQ(c["account_status"]["b"], "verify");
    EXPECT_EQ(c["analytics"], (Json{{"1", {{"followers", 5}}}}));
    EXPECT_EQ(c["monetization"], Json::object());
    EXPECT_TRUE(api->poll()["analytics_dirty"]);
    // Removing a single page prunes its analytics too. Account "a" stays listed with page 2, its
    // one remaining page.
    call("remove_page", {"1"});
    EXPECT_EQ(stored()["analytics"], Json::object());
    EXPECT_EQ(call("get_state")["accounts"][0]["pages"].size(), 1u);
}

// A name is trimmed before the check, so three spaces count as blank. A rename reaches both the
// registry record and the account_name copied on the account's pages.
TEST_F(Commands, RenameRefusesBlanksAndAppendsUnknownAccounts) {
    EXPECT_EQ(call("rename_account", {"a", "   "}),
              (Json{{"ok", false}, {"reason", "Enter a name."}}));
    EXPECT_EQ(call("rename_account", {"a", " Alice "}), (Json{{"ok", true}}));
    // An account known by its pages only is added to the registry.
    api->cfg().update([](Json& c) {
        c["pages"].push_back(Json{{"page_id", "5"}, {"account_id", "c"}});
    });
    EXPECT_EQ(call("rename_account", {"c", "Carl"}), (Json{{"ok", true}}));
    Json c = stored();
    EXPECT_EQ(c["accounts"][0]["name"], "Alice");
    EXPECT_EQ(c["accounts"][2], (Json{{"id", "c"}, {"name", "Carl"}}));
    EXPECT_EQ(c["pages"][1]["account_name"], "Alice");
    // "b" has no entry in account_active, which counts as ticked, so the first toggle gives false.
    EXPECT_EQ(call("toggle_account_active", {"b"}), (Json{{"active", false}}));
    EXPECT_EQ(call("toggle_account_active", {"b"}), (Json{{"active", true}}));
}

// A tag lives in the account's registry record. A blank one removes the key instead of storing
// empty text, while get_state reports "" in both cases.
TEST_F(Commands, AccountTagsAreStoredTrimmedAndClearedByABlank) {
    EXPECT_EQ(call("set_account_tag", {"a", " Food "}), (Json{{"ok", true}, {"tag", "Food"}}));
    // An account known by its pages only gets a registry record for its tag.
    api->cfg().update([](Json& c) {
        c["pages"].push_back(Json{{"page_id", "5"}, {"account_id", "c"}, {"account_name", "C"}});
    });
    EXPECT_EQ(call("set_account_tag", {"c", "Cars"})["ok"], true);
    Json c = stored();
    EXPECT_EQ(c["accounts"][0], (Json{{"id", "a"}, {"name", "A"}, {"tag", "Food"}}));
    // The new record takes its name from the page's account_name.
    EXPECT_EQ(c["accounts"][2], (Json{{"id", "c"}, {"name", "C"}, {"tag", "Cars"}}));
    Json accounts = call("get_state")["accounts"];
    EXPECT_EQ(accounts[0]["tag"], "Food");
    EXPECT_EQ(accounts[1]["tag"], "");
    EXPECT_EQ(accounts[2]["tag"], "Cars");
    // "manual" is a group of pages and not an account, so it cannot carry a tag.
    EXPECT_EQ(call("set_account_tag", {"manual", "X"})["ok"], false);
    EXPECT_EQ(call("set_account_tag", {"a", "  "})["ok"], true);
    EXPECT_FALSE(stored()["accounts"][0].contains("tag"));
    EXPECT_EQ(call("get_state")["accounts"][0]["tag"], "");
    // 41 characters is one more than the limit, and the call is refused rather than the tag cut
    // short.
    EXPECT_EQ(call("set_account_tag", {"a", std::string(41, 'x')})["reason"],
              "A tag holds at most 40 characters.");
}

TEST_F(Commands, AccountTagsRefuseControlCharacters) {
    ASSERT_EQ(call("set_account_tag", {"a", "Food"})["ok"], true);
    const std::string control = "A tag cannot hold a control character (a line break, tab or NUL).";
    const std::pair<std::string, const char*> cases[] = {
        {"Fo\nod", control.c_str()},   {std::string("Fo\0od", 5), control.c_str()},
        {"Fo\tod", control.c_str()},   {"Fo\x1b[31mod", control.c_str()},
        {"Fo\x7fod", control.c_str()}, {std::string(41, 'x'), "A tag holds at most 40 characters."},
    };
    for (const auto& [tag, reason] : cases) {
        Json r = call("set_account_tag", {"a", tag});
        EXPECT_EQ(r, (Json{{"ok", false}, {"reason", reason}})) << tag;
    }
    EXPECT_EQ(stored()["accounts"][0]["tag"], "Food") << "a refused tag changes nothing";
}

TEST_F(Commands, PickersNeedAWindowAndOpenersReport) {
    EXPECT_EQ(call("pick_folder"), (Json{{"path", ""}}));
    EXPECT_EQ(call("pick_file"), (Json{{"path", ""}}));
    Json r = call("open_logs");
    EXPECT_EQ(r["ok"], true);
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "errors.log"));
    EXPECT_EQ(call("open_support"), (Json{{"ok", true}}));
    ASSERT_EQ(opened.size(), 2u);
    // No support link: the guide opens, as a file:/// address (the shipped page, or the
    // README's section in a build without one).
    EXPECT_TRUE(opened[1].starts_with("file:///")) << opened[1];
    EXPECT_TRUE(opened[1].ends_with("/guide.html") || opened[1].ends_with("/README.md#user-guide"))
        << opened[1];
    api->cfg().update([](Json& c) { c["support_chat_url"] = "https://chat.example/123"; });
    call("open_support");
    EXPECT_TRUE(opened.back().starts_with(
        "https://chat.example/"
        "123?text=Hi%2C%20I%20need%20help%20with%20Quintvale.%20My%20ID%3A%20"))
        << opened.back();
}

TEST_F(Commands, UnknownPageAndAccountIdsAreRefusedByEveryMethodThatTakesOne) {
    // Each method that names a page or an account, with an id that names none. The list
    // is checked against the method table, so a new method must say whether it takes one.
    struct Case {
        const char* method;
        Json args;
        const char* reason;
    };
    const Json jobs = Json::parse(R"([{"account_id": "ghost", "names": ["P"]}])");
    const Case cases[] = {
        {"get_page", {"99"}, "No page with id 99."},
        {"save_page", {"99", {{"reel", {{"gap", 5}}}}}, "No page with id 99."},
        {"toggle_page", {"99"}, "No page with id 99."},
        {"remove_page", {"99"}, "No page with id 99."},
        {"bulk_apply", {{"1", "99"}, {{"reel_gap", 5}}}, "No page with id 99."},
        {"refetch", {"99"}, "First select a page from that account."},
        {"open_browser", {"99"}, "No page with id 99."},
        {"preview", {"99"}, "No page with id 99."},
        {"refresh_analytics", Json::array({Json::array({"1", "99"})}), "No page with id 99."},
        {"refresh_monetization", {{"99"}}, "No page with id 99."},
        {"settle_unconfirmed", {"99", "reel", "a.mp4"}, "No page with id 99."},
        {"clear_unconfirmed", {"99", "reel", "a.mp4"}, "No page with id 99."},
        {"set_pages_enabled", {"nosuch", true}, "No account with id nosuch."},
        {"toggle_account_active", {"nosuch"}, "No account with id nosuch."},
        {"rename_account", {"../../ghost", "Ghost"}, "No account with id ../../ghost."},
        {"remove_account", {"nosuch"}, "No account with id nosuch."},
        {"set_account_tag", {"nosuch", "Food"}, "No account with id nosuch."},
        {"refetch_account", {"nosuch"}, "No account with id nosuch."},
        {"open_browser", {nullptr, "nosuch"}, "No account with id nosuch."},
        {"create_pages", {jobs}, "No account with id ghost."},
        {"apply_folder_pattern",
         {{"1", "99"}, "reel", std::filesystem::temp_directory_path().string()},
         "No page with id 99."},
        {"calendar", {nullptr, nullptr, "99"}, "No page with id 99."},
        {"page_times", Json::array({Json::array({"1", "99"})}), "No page with id 99."},
        {"queue_skip", {"99", "reel", "a.mp4"}, "No page with id 99."},
        {"queue_post_next", {"99", "reel", "a.mp4"}, "No page with id 99."},
        {"check_site", {{"nosuch"}}, "No account with id nosuch."},
        {"set_page_timezone", {"99", "Asia/Tokyo"}, "No page with id 99."},
    };
    const std::set<std::string> without_ids = {"get_state",
                                               "poll",
                                               "show_view",
                                               "play",
                                               "run_once",
                                               "active",
                                               "stop",
                                               "set_desktop_notify",
                                               "set_theme",
                                               "set_language",
                                               "set_show_browser",
                                               "set_rotate_ip",
                                               "set_active_minutes",
                                               "set_concurrency",
                                               "set_reliability",
                                               "pick_folder",
                                               "pick_file",
                                               "open_logs",
                                               "open_guide",
                                               "open_support",
                                               "add_account",
                                               "add_account_finish",
                                               "add_account_cancel",
                                               "check_accounts",
                                               "open_folder",
                                               "get_analytics",
                                               "set_auto_analytics",
                                               "history",
                                               "retry_failed",
                                               "check_updates",
                                               "update_status",
                                               "export_pages",
                                               "import_pages",
                                               "schedule_show",
                                               "schedule_install",
                                               "schedule_remove",
                                               "set_notices",
                                               "test_notice",
                                               "site_texts",
                                               "site_check_status",
                                               "set_check_site_first",
                                               "set_hashtag_groups",
                                               "time_zones"};
    std::set<std::string> with_ids;
    for (const auto& c : cases) with_ids.insert(c.method);
    for (const auto& m : bridge::Api::method_names())
        EXPECT_TRUE(with_ids.count(m) + without_ids.count(m) == 1)
            << m << ": add it to the cases above when it takes a page or account id";

    const Json before = stored();
    for (const auto& c : cases) {
        const auto r = api->call(c.method, c.args);
        EXPECT_FALSE(r.failed) << c.method << ": a refusal, not a failed call";
        EXPECT_EQ(r.value["ok"], false) << c.method;
        EXPECT_EQ(r.value["reason"], c.reason) << c.method;
    }
    EXPECT_EQ(call("toggle_page", {"99"})["enabled"], nullptr) << "still says null";
    EXPECT_EQ(stored(), before) << "nothing was saved";
    EXPECT_FALSE(api->posting_slot().busy());
    EXPECT_FALSE(api->aux_slot().busy());
    // "manual" names the pages without an account while there are any.
    EXPECT_EQ(call("set_pages_enabled", {"manual", true})["count"], 1);
    call("remove_page", {"3"});
    EXPECT_EQ(call("set_pages_enabled", {"manual", true})["reason"], "No account with id manual.");
    EXPECT_EQ(call("set_pages_enabled", {"__all__", true})["count"], 3);
}

TEST_F(Commands, WrongKindsOfSettingsAreRefusedAndNothingOfTheCallIsSaved) {
    const Json before = stored();
    struct Case {
        Json settings;
        const char* reason;
    };
    const Case cases[] = {
        {{{"reel", {{"gap", 5}, {"per_day", "lots"}, {"folder", {"x"}}}}},
         "reel per_day takes a whole number, not \"lots\"."},
        {{{"reel", {{"folder", {"x"}}}}}, "reel folder takes text (a folder path), not a list."},
        {"notanobject",
         "The settings must be a map from post kind to its settings, not \"notanobject\"."},
        {{{"text", 3}}, "The text settings must be a map of settings, not 3."},
        {{{"reels", Json::object()}}, "Unknown post kind \"reels\"."},
        {{{"video", {{"mode", "later"}}}},
         "video mode takes \"immediate\" or \"schedule\", not \"later\"."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("save_page", {"1", c.settings}), (Json{{"ok", false}, {"reason", c.reason}}))
            << c.settings;
    EXPECT_EQ(call("bulk_apply", {{"1", "2"}, {{"reel_gap", 5}, {"image_enabled", "yes"}}}),
              (Json{{"ok", false}, {"reason", "image enabled takes true or false, not \"yes\"."}}));
    EXPECT_EQ(call("bulk_apply", {{"1"}, "notanobject"})["reason"],
              "The fields must be a map of page settings to values.");
    EXPECT_EQ(call("bulk_apply", {"1", {{"reel_gap", 5}}})["reason"],
              "The pages must be a list of page ids.");
    EXPECT_EQ(stored(), before);
    // Text holding a number is a number; protected and unknown keys are not looked at.
    EXPECT_EQ(call("save_page", {"1", {{"reel", {{"per_day", " 4 "}, {"bogus", Json::array()}}}}}),
              Json::parse(R"({"ok": true, "changed": [],
                              "ignored": [{"kind": "reel", "setting": "bogus"}]})"));
    EXPECT_EQ(stored()["pages"][0]["reel_per_day"], 4);
    EXPECT_EQ(call("bulk_apply", {{"1"}, {{"reel_per_day", "3"}, {"name", 5}}}),
              (Json{{"ok", true}, {"count", 1}}));
    EXPECT_EQ(stored()["pages"][0]["reel_per_day"], "3");
}

// The schedule from the window: the times are checked here, the system half is a stand-in
// (no test touches the user's timers or crontab).
class ScheduleCommands : public bridge_test::ApiTest {};

TEST_F(ScheduleCommands, InstallShowAndRemoveThroughTheSystemHalf) {
    std::vector<bridge::DailyTime> installed;
    bool present = false;
    start(R"({"pages": []})", [&](bridge::ApiOptions& o) {
        o.schedule.install = [&](const std::vector<bridge::DailyTime>& times) {
            installed = times;
            present = true;
            return "Scheduled `quintvale run-once` every day at " + bridge::time_list(times) + "\n";
        };
        o.schedule.show = [&] {
            return present
                       ? "# crontab\n" + bridge::time_list(installed) + "\n"
                       : std::string(
                             "No schedule is installed (quintvale schedule install HH:MM ...).\n");
        };
        o.schedule.remove = [&] {
            bool was = present;
            present = false;
            return was ? std::string("Removed the quintvale lines of your crontab\n")
                       : std::string();
        };
    });
    EXPECT_EQ(call("schedule_show")["installed"], false);
    Json r = call("schedule_install", {"18:30, 9:00"});
    EXPECT_EQ(r["ok"], true) << r;
    EXPECT_EQ(r["times"], "09:00, 18:30");
    EXPECT_EQ(installed.size(), 2u);
    EXPECT_EQ(call("schedule_show")["installed"], true);
    EXPECT_EQ(call("schedule_install", {"9:00 25:00"})["ok"], false);
    EXPECT_EQ(call("schedule_install", {""})["reason"],
              "Give one or more times of day, such as 09:00 18:30.");
    EXPECT_EQ(installed.size(), 2u) << "a refused call installs nothing";
    EXPECT_EQ(call("schedule_remove")["removed"], true);
    EXPECT_EQ(call("schedule_remove"),
              (Json{{"ok", true}, {"removed", false}, {"text", "No schedule was installed.\n"}}));
}
