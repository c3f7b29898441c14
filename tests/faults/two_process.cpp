// Two processes on one data folder: while this process owns it and runs a task that saves
// after every account (an account check), the real command line changes the document from
// other processes. Every change must survive: the task's and the command line's.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "app/config.hpp"
#include "bridge/api.hpp"
#include "shell/owner.hpp"
#include "support/failures.hpp"

namespace fs = std::filesystem;
using app::Json;
using testing_support::expect;
using testing_support::failures;

namespace {

// Runs the program with arguments (each quoted for the shell) and gives its last line.
std::string run(const std::string& qv, const std::string& args) {
    std::string out;
    // Error output is merged in, so a message printed there can show up in the failure text. If
    // the shell cannot be started, the result is empty and matches no expected answer.
    if (FILE* p = popen((qv + " " + args + " 2>&1").c_str(), "r")) {
        std::array<char, 4096> buf;
        while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Trailing newlines are already gone, so "log\nresult\n" gives "result", and text without a
    // newline is returned whole.
    auto nl = out.rfind('\n');
    return nl == std::string::npos ? out : out.substr(nl + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string qv = argv[1];
    const fs::path root =
        fs::temp_directory_path() / ("qv-two-process-" + std::to_string(getpid()));
    const fs::path data = root / "Quintvale";
    fs::create_directories(data);
    setenv("LOCALAPPDATA", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);

    Json pages = Json::array();
    for (int i = 0; i < 10; ++i)
        pages.push_back({{"page_id", std::to_string(100 + i)},
                         {"name", "P" + std::to_string(i)},
                         {"account_id", "a" + std::to_string(i)},
                         {"account_name", "Acc " + std::to_string(i)}});
    app::save_config(Json{{"pages", pages}, {"accounts", Json::array()}, {"theme", "dark"}},
                     data / "config.json");

    int forwarded = 0;
    {
        auto owner = shell::DataFolderOwner::try_take(data);
        if (!owner) return 2;
        bridge::ApiOptions o;
        o.data_dir = data;
        o.onboarding.check_account = [](const std::string&, const app::LogFn&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            return std::string("ok");
        };
        bridge::Api api(std::move(o));
        owner->serve(api);
        expect(api.call("check_accounts", Json::array()).value == Json{{"ok", true}},
               "check started");

        // Meanwhile, other processes change the document.
        struct Call {
            const char* args;
            const char* answer;
        } calls[] = {
            {"call rename_account a3 '\"Renamed\"'", R"({"ok":true})"},
            {"call remove_page 105", R"({"ok":true})"},
            {"call set_theme light", R"({"theme":"light"})"},
            {"call toggle_page 107", R"({"enabled":false})"},
            {"run-once", R"({"ok":false,"reason":"A task is already running."})"},
        };
        for (const auto& c : calls) {
            std::string got = run(qv, c.args);
            expect(got == c.answer, std::string(c.args) + " answered " + got);
            ++forwarded;
        }
        expect(api.posting_slot().busy(), "the calls came while the check ran");
        api.wait_idle();
        owner->stop_serving();
    }
    Json doc = app::load_config(data / "config.json").doc;
    int checked = 0;
    for (int i = 0; i < 10; ++i)
        if (i != 5 && doc["account_status"].value("a" + std::to_string(i), "") == "ok") ++checked;
    expect(checked == 9, "the check's statuses: " + std::to_string(checked) + " of 9");
    expect(doc["pages"].size() == 9, "page 105 stays removed");
    bool renamed = false, toggled = false;
    for (const auto& pg : doc["pages"]) {
        renamed |= pg["account_id"] == "a3" && pg["account_name"] == "Renamed";
        toggled |= pg["page_id"] == "107" && pg.value("enabled", true) == false;
    }
    expect(renamed, "account a3 stays renamed");
    expect(toggled, "page 107 stays disabled");
    expect(doc["theme"] == "light", "the theme stays light");
    // With the owner gone, a call takes the folder itself.
    expect(run(qv, "call get_state").find("\"theme\":\"light\"") != std::string::npos,
           "a call after the owner ended takes the folder itself");
    std::cout << "two-process: " << forwarded
              << " calls from other processes during a task that saved "
              << "10 times; "
              << (failures ? std::to_string(failures) + " changes lost" : "no change lost")
              << std::endl;
    std::error_code ec;
    fs::remove_all(root, ec);
    return failures ? 1 : 0;
}
