// The account's Chrome killed with SIGKILL in the middle of a reel post, in a real
// `quintvale run-once` against the practice site: the group logs its browser error and an
// errors.log entry, the reel stays in its folder with no "success" row, the next account's
// group still posts, and no Chrome of either profile is left afterwards.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "app/paths.hpp"
#include "browser/launch.hpp"
#include "browser/profiles.hpp"
#include "practice_fixture.hpp"
#include "sandbox/practice_site.hpp"
#include "sandbox/sample_media.hpp"
#include "support/failures.hpp"

namespace fs = std::filesystem;
using app::Json;
using testing_support::fail;
using testing_support::failures;

namespace {

// Empty when the file cannot be read: a process that ends while /proc is scanned makes the
// read of its cmdline fail (ESRCH), which the stream reports by throwing.
std::string read_text(const fs::path& p) {
    try {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    } catch (const std::exception&) {
        return {};
    }
}

// The pids of the processes whose arguments include --user-data-dir=`profile`; with
// `main_only`, only the browser process itself (no --type= helper).
std::vector<pid_t> chrome_of(const fs::path& profile, bool main_only) {
    const std::string want = "--user-data-dir=" + profile.string();
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd = read_text(e.path() / "cmdline");
        bool holds = false, helper = false;
        for (std::size_t s = 0; s < cmd.size();) {
            std::size_t z = cmd.find('\0', s);
            if (z == std::string::npos) z = cmd.size();
            std::string arg = cmd.substr(s, z - s);
            if (arg == want) holds = true;
            if (arg.starts_with("--type=")) helper = true;
            s = z + 1;
        }
        if (holds && !(main_only && helper)) out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

struct Account {
    std::string id, name, page_id;
    fs::path media;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root =
        fs::temp_directory_path() / ("qv-chrome-killed-" + std::to_string(getpid()));
    const fs::path data = root / "Quintvale";
    fs::create_directories(data);
    sandbox::PracticeSite site;
    site.start(0);
    site.set("upload_stall", "1");  // the upload hangs at 40 %: the kill lands inside the post
    faults::use_practice_site(site, root);

    std::vector<Account> accounts = {{"100001", "Ayesha", "", root / "reels1"},
                                     {"100002", "Bilal", "", root / "reels2"}};
    Json pages = Json::array();
    for (auto& a : accounts) {
        auto b = browser::_launch(a.id, browser::OFFSCREEN());
        b->first_tab()->navigate(site.origin() + "/__login?user=" + a.id + "&next=%2F");
        if (!browser::_logged_in(*b)) fail("could not log in the profile of " + a.id);
        b->close();
        a.page_id = site.pages_of(a.id)[0]["id"].get<std::string>();
        fs::create_directories(a.media);
        std::ofstream(a.media / "clip1.mp4", std::ios::binary) << sandbox::sample_clip_bytes();
        pages.push_back(Json{{"page_id", a.page_id},
                             {"name", a.name + " Page"},
                             {"account_id", a.id},
                             {"account_name", a.name},
                             {"enabled", true},
                             {"reel_enabled", true},
                             {"reel_folder", a.media.string()},
                             {"reel_per_day", 1},
                             {"reel_mode", "immediate"},
                             {"reel_gap", 0}});
    }
    app::save_config(
        Json{{"pages", pages}, {"accounts", Json::array()}, {"retry_max", 0}, {"concurrency", 1}},
        data / "config.json");

    // The run's output is read line by line: the first account's Chrome is killed a moment
    // after its reel's video is set, while the upload hangs.
    const std::string cmd = std::string(argv[1]) + " run-once 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string output, current, killed_account;
    std::array<char, 4096> buf{};
    while (fgets(buf.data(), buf.size(), p)) {
        std::string line = buf.data();
        output += line;
        if (line.find("=== Account: ") != std::string::npos)
            current = line.substr(line.find("=== Account: ") + 13);
        if (killed_account.empty() && line.find("  video set") != std::string::npos) {
            for (const auto& a : accounts)
                if (current.starts_with(a.name)) killed_account = a.id;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            auto pids = chrome_of(browser::_profile_dir(killed_account), true);
            if (pids.empty()) fail("no Chrome found for the profile of " + killed_account);
            for (pid_t pid : pids) kill(pid, SIGKILL);
            site.set("upload_stall", "0");  // the next account's upload goes through
        }
    }
    const int status = pclose(p);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const Account* dead = nullptr;
    const Account* alive = nullptr;
    for (const auto& a : accounts) (a.id == killed_account ? dead : alive) = &a;
    if (!dead || !alive) {
        fail("the run never reached a reel post:\n" + output);
    } else {
        if (!WIFEXITED(status)) fail("run-once did not exit normally");
        if (output.find("  browser error: ") == std::string::npos)
            fail("no browser-error line:\n" + output);
        const std::string errors = read_text(data / "errors.log");
        if (errors.find("account browser error: " + dead->name) == std::string::npos)
            fail("no errors.log entry for " + dead->name + ":\n" + errors);
        if (!fs::exists(dead->media / "clip1.mp4")) fail("the killed post's file left its folder");
        const std::string history = read_text(data / "post_history.csv");
        for (std::size_t s = 0, e; (e = history.find("\r\n", s)) != std::string::npos; s = e + 2) {
            const std::string row = history.substr(s, e - s);
            if (row.find("," + dead->name + " Page,") != std::string::npos &&
                row.find(",success,") != std::string::npos)
                fail("a success row for the killed post: " + row);
        }
        bool other_posted = false;
        for (const auto& pub : site.published())
            if (pub.value("page_id", "") == alive->page_id) other_posted = true;
        if (!other_posted) fail("the next account's group did not post:\n" + output);
        if (!fs::exists(alive->media / "_uploaded" / "clip1.mp4"))
            fail("the next account's posted file did not move to _uploaded");
    }
    for (const auto& a : accounts) {
        auto left = chrome_of(browser::_profile_dir(a.id), false);
        if (!left.empty()) {
            fail(std::to_string(left.size()) + " Chrome process(es) left for " + a.id);
            for (pid_t pid : left) kill(pid, SIGKILL);
        }
    }
    site.stop();
    std::cout << "chrome-killed: 1 Chrome killed during a reel post of " << accounts.size()
              << " accounts; " << failures << " failed"
              << (failures ? "" : "; error logged, file kept, next group posted, no Chrome left")
              << std::endl;
    std::error_code ec;
    fs::remove_all(root, ec);
    return failures ? 1 : 0;
}
