// One owner per data folder: the lock, and calls forwarded to the owner's Api that print
// what the owner logs and answers.
#include "shell/owner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "app/config.hpp"
#include "bridge/api.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

class Owner : public ::testing::Test {
  protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1); }
    // Serving stops first so that no new forwarded call arrives while the Api finishes its work.
    // The null checks cover tests that leave these members unset.
    void TearDown() override {
        if (owner) owner->stop_serving();
        if (api) api->wait_idle();
        unsetenv("XDG_CONFIG_HOME");
    }
    void start(const std::string& config) {
        std::filesystem::create_directories(data);
        write_file(data / "config.json", config);
        owner = shell::DataFolderOwner::try_take(data);
        ASSERT_TRUE(owner);
        bridge::ApiOptions o;
        o.data_dir = data;
        o.onboarding = ops;
        api = std::make_unique<bridge::Api>(std::move(o));
        owner->serve(*api);
    }
    // A forwarded call: its exit status and every line it printed.
    std::pair<std::optional<int>, std::vector<std::string>> forward(const std::string& method,
                                                                    Json args = Json::array()) {
        std::ostringstream out;
        // Stays false, so a forwarded call runs until it has its answer.
        std::atomic<bool> interrupted{false};
        auto code = shell::forward_call(data, method, args, out, interrupted);
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        // getline drops the line ends and a final newline adds no empty entry, so the last element
        // is the last line printed.
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return {code, lines};
    }
    // Reads the file and not the Api's memory, so a change shows here only once it has been saved.
    Json stored() { return app::load_config(data / "config.json").doc; }

    TempDir dir;
    // Initialised from dir, so it has to be declared after it.
    std::filesystem::path data = dir / "data";
    bridge::OnboardingOps ops;
    std::unique_ptr<shell::DataFolderOwner> owner;
    // Members go in reverse order, so the Api is destroyed before the owner that was serving it;
    // TearDown has to stop the serving before that.
    std::unique_ptr<bridge::Api> api;
};

}  // namespace

TEST_F(Owner, OneProcessHoldsTheFolderUntilItLetsGo) {
    std::filesystem::create_directories(data);
    auto first = shell::DataFolderOwner::try_take(data);
    ASSERT_TRUE(first);
    EXPECT_FALSE(shell::DataFolderOwner::try_take(data)) << "the lock is exclusive";
    EXPECT_EQ(shell::owner_pid(data), static_cast<long>(getpid()));
    std::atomic<bool> no{false};
    std::ostringstream out;
    // This tests whether the optional holds a status at all: no value means nobody answered, which
    // differs from an exit status of 0.
    EXPECT_FALSE(shell::forward_call(data, "get_state", Json::array(), out, no))
        << "a lock without a socket answers nothing";
    first.reset();
    // The lock can be taken again at once; this temporary owner lets go at the end of the
    // statement.
    EXPECT_TRUE(shell::DataFolderOwner::try_take(data));
}

TEST_F(Owner, AForwardedCallChangesTheOwnersDocumentAndPrintsItsResult) {
    start(R"({"pages": [{"page_id": "1", "account_id": "a1", "account_name": "Old"},
                        {"page_id": "2", "account_id": "a1"}]})");
    EXPECT_EQ(forward("rename_account", {"a1", "New"}),
              (std::pair<std::optional<int>, std::vector<std::string>>{0, {R"({"ok":true})"}}));
    EXPECT_EQ(forward("remove_page", {"2"}).first, 0);
    // The owner's own document has both changes, so its next save keeps them.
    api->call("set_theme", {"light"});
    Json doc = stored();
    EXPECT_EQ(doc["pages"].size(), 1u);
    EXPECT_EQ(doc["pages"][0]["account_name"], "New");
    EXPECT_EQ(doc["theme"], "light");

    auto [code, lines] = forward("no_such_method");
    // A refused call exits with 1 and still prints its answer, so the caller sees the reason.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(lines, std::vector<std::string>{
                         R"({"ok":false,"reason":"unknown method: no_such_method"})"});
    EXPECT_EQ(forward("get_page", {Json::parse(R"({"x": 1})")}).first, 1);
    EXPECT_TRUE(api->poll()["tree_dirty"]) << "the window learns that the document changed";
}

TEST_F(Owner, ATaskStartedByAForwardedCallStreamsItsLinesAndTheHandshakeSpansCallers) {
    // Logs one line, then holds the task open until it is stopped or told to proceed, and reports
    // one page. That wait is what lets a second caller finish a login which the first one started.
    ops.login_and_fetch = [](const std::string&, const app::LogFn& log, const app::StopFn& stop,
                             const app::StopFn& proceed) {
        log("waiting for the login");
        while (!stop() && !proceed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::vector<browser::DiscoveredPage>{{"77", "Fetched"}};
    };
    start(R"({"pages": []})");
    // Written by the adder thread, so it is read only after the join.
    std::pair<std::optional<int>, std::vector<std::string>> added;
    std::thread adder([&] { added = forward("add_account", {"Shop One"}); });
    // The finish button, pressed from another caller once the login waits.
    for (int i = 0; i < 400 && !api->posting_slot().busy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above gives the task up to 400 x 5 ms = 2 seconds to take the slot. A busy slot
    // does not yet prove that the login is waiting, so a short pause follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(forward("add_account_finish").first, 0);
    adder.join();
    ASSERT_EQ(added.first, 0);
    // At least the login's line and the final answer; stopping here also keeps back() off an empty
    // list.
    ASSERT_GE(added.second.size(), 2u);
    bool saw_login_line = false;
    // Only the end is compared because logged lines carry a prefix that closes with "] ".
    for (const auto& l : added.second) saw_login_line |= l.ends_with("] waiting for the login");
    EXPECT_TRUE(saw_login_line) << testing::PrintToString(added.second);
    EXPECT_EQ(Json::parse(added.second.back())["ok"], true);
    // The fetched page is already in the file when the forwarded call returns.
    EXPECT_EQ(stored()["pages"][0]["page_id"], "77");
}

namespace {

// A publisher whose browser never starts: the account's group ends with a browser error.
class NoBrowser : public browser::IPoster {
  public:
    // This throw is what the test needs; the other overrides return fixed, neutral values.
    void open() override { throw std::runtime_error("Chrome could not be launched"); }
    void close() noexcept override {}
    bool logged_in() override { return false; }
    browser::AccountHealth health() override { return browser::AccountHealth::unknown; }
    browser::PageState page_state(const std::string&, const std::string&) override {
        return browser::PageState::ok;
    }
    browser::PostOutcome post(const browser::PostRequest&) override { return {}; }
};

}  // namespace

TEST_F(Owner, AForwardedRunThatSkipsAnAccountExitsWithStatus2) {
    std::filesystem::create_directories(dir / "reels");
    write_file(dir / "reels" / "a.mp4", "x");
    Json page = {{"page_id", "1"},       {"name", "P"},
                 {"account_id", "a1"},   {"account_name", "Acc"},
                 {"reel_enabled", true}, {"reel_folder", (dir / "reels").string()}};
    std::filesystem::create_directories(data);
    write_file(data / "config.json", Json{{"pages", {page}}}.dump());
    owner = shell::DataFolderOwner::try_take(data);
    ASSERT_TRUE(owner);
    bridge::ApiOptions o;
    o.data_dir = data;
    // Keeps the run from depending on a real network connection.
    o.engine_deps.online = [] { return true; };
    o.engine_deps.poster_factory = [](const std::string&, app::LogFn, bool) {
        return std::make_unique<NoBrowser>();
    };
    api = std::make_unique<bridge::Api>(std::move(o));
    owner->serve(*api);
    auto [code, lines] = forward("run_once");
    // The status and the printed answer differ on purpose: the run itself completed, so its last
    // line says ok, while 2 reports the skipped account.
    EXPECT_EQ(code, 2) << testing::PrintToString(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"ok":true})");
    // A call that starts no run says nothing about the last one.
    EXPECT_EQ(forward("get_state").first, 0);
}
