// One press, one post, in real `quintvale run-once` runs against the practice site. Every
// kind with its confirmation lost (the post goes out, the composer never confirms it): one
// publication per file over two runs. The program killed the moment the site recorded a
// press: the next run settles the file from its in-flight mark as unconfirmed, and posts it
// no second time.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "app/config.hpp"
#include "app/paths.hpp"
#include "browser/launch.hpp"
#include "browser/profiles.hpp"
#include "sandbox/practice_site.hpp"
#include "sandbox/sample_media.hpp"
#include "support/failures.hpp"

namespace fs = std::filesystem;
using app::Json;
using testing_support::fail;
using testing_support::failures;

namespace {

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `program run-once` to its end, or kills it (and the browsers it started) once
// `kill_when` says so; its output.
std::string run_once(const std::string& program, const std::function<bool()>& kill_when = {}) {
    int out[2];
    if (pipe(out) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        execl(program.c_str(), program.c_str(), "run-once", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::thread killer([&] {
        if (!kill_when) return;
        for (int i = 0; i < 1200; ++i) {
            if (kill_when()) {
                kill(-pid, SIGKILL);  // the program and its browsers, at once
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    killer.join();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = fs::temp_directory_path() / ("qv-press-" + std::to_string(getpid()));
    const fs::path data = root / "Quintvale";
    fs::create_directories(data);
    setenv("QUINT_SPEED", "0.02", 0);
    sandbox::PracticeSite site;
    site.start(0);
    setenv("LOCALAPPDATA", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    setenv("QUINT_WWW_ORIGIN", site.origin().c_str(), 1);
    setenv("QUINT_BUSINESS_ORIGIN", site.business_origin().c_str(), 1);
    setenv("QUINT_ONLINE_PROBES", ("127.0.0.1:" + std::to_string(site.port())).c_str(), 1);
    app::set_data_dir(data);

    const std::string user = "100001";
    {
        auto b = browser::_launch(user, browser::OFFSCREEN());
        b->first_tab()->navigate(site.origin() + "/__login?user=" + user + "&next=%2F");
        b->close();
    }
    const std::string page_id = site.pages_of(user)[0]["id"].get<std::string>();
    Json pg = {{"page_id", page_id}, {"name", "Press Page"}, {"account_id", user},
               {"account_name", "Ayesha"}, {"enabled", true}};
    const std::map<std::string, std::string> files = {{"reel", "r1.mp4"},
                                                      {"video", "v1.mp4"},
                                                      {"story", "s1.png"},
                                                      {"image", "i1.png"}};
    for (const auto& [kind, name] : files) {
        const fs::path folder = root / kind;
        fs::create_directories(folder);
        if (name.ends_with(".png"))
            sandbox::make_png(folder / name, 1080, 1350);
        else
            std::ofstream(folder / name, std::ios::binary) << sandbox::sample_clip_bytes();
        pg[kind + "_enabled"] = true;
        pg[kind + "_folder"] = folder.string();
        pg[kind + "_per_day"] = 1;
        pg[kind + "_gap"] = 0;
    }
    std::ofstream(root / "texts.txt") << "A text that goes out once\n";
    pg["text_enabled"] = true;
    pg["text_titles_file"] = (root / "texts.txt").string();
    pg["text_per_day"] = 1;
    pg["text_gap"] = 0;
    app::save_config(Json{{"pages", Json::array({pg})}, {"accounts", Json::array()},
                          {"page_check", false}, {"concurrency", 1}},
                     data / "config.json");

    // Every kind with its confirmation lost, two runs.
    site.set("confirm_lost", "1");
    std::string output = run_once(argv[1]);
    output += run_once(argv[1]);
    std::map<std::string, int> count;
    for (const auto& p : site.published()) ++count[p.value("kind", "")];
    for (const char* kind : {"reel", "video", "story", "image", "text"})
        if (count[kind] != 1)
            fail(std::string(kind) + ": " + std::to_string(count[kind]) +
                 " publications over two runs with the confirmation lost\n" + output);
    const std::string history = read_text(data / "post_history.csv");
    // Each file is unconfirmed (it stays in its folder), or was found on the Page.
    for (const auto& [kind, name] : files) {
        const std::string row = "," + kind + "," + name + ",immediate,";
        const bool held = history.find(row) != std::string::npos &&
                          history.find(row + name.substr(0, 2) + ",unconfirmed,") !=
                              std::string::npos &&
                          fs::exists(root / kind / name);
        const bool proven = history.find(row + name.substr(0, 2) +
                                         ",success,confirmed on the Page") != std::string::npos;
        if (!held && !proven) fail(kind + ": neither held as unconfirmed nor found:\n" + history);
    }

    // The program killed while the site holds the reply to a recorded press.
    site.set("confirm_lost", "0");
    site.set("hold_reply_ms", "3000");
    std::ofstream(root / "reel" / "r2.mp4", std::ios::binary) << sandbox::sample_clip_bytes();
    const std::size_t before = site.published().size();
    output = run_once(argv[1], [&] { return site.published().size() > before; });
    const bool marked = fs::exists(data / "in_flight") && !fs::is_empty(data / "in_flight");
    if (!marked) fail("no in-flight mark left by the killed run:\n" + output);
    site.set("hold_reply_ms", "0");
    output = run_once(argv[1]);
    int r2 = 0;
    for (const auto& p : site.published()) r2 += p.value("file", "") == "r2.mp4";
    if (r2 != 1) fail("r2.mp4 published " + std::to_string(r2) + " times over two runs\n" + output);
    if (read_text(data / "post_history.csv").find(",reel,r2.mp4,immediate,r2,unconfirmed,pressed by a run that ended") ==
        std::string::npos)
        fail("no unconfirmed row for the killed run's press:\n" + read_text(data / "post_history.csv"));
    if (!fs::is_empty(data / "in_flight")) fail("the mark was not settled");

    site.stop();
    std::cout << "press-faults: 5 kinds with their confirmation lost and a run killed after the "
                 "site recorded its press, two runs each; "
              << failures << " failed" << (failures ? "" : "; one publication per file") << std::endl;
    std::error_code ec;
    fs::remove_all(root, ec);
    return failures ? 1 : 0;
}
