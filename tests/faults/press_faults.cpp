// One press, one post, in real `quintvale run-once` runs against the practice site. Every
// kind with its confirmation lost (the post goes out, the composer never confirms it): one
// publication per file over two runs. The program killed the moment the site recorded a
// press: the next run settles the file from its in-flight mark as unconfirmed, and posts it
// no second time.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "practice_fixture.hpp"
#include "run_once_process.hpp"
#include "support/failures.hpp"

namespace fs = std::filesystem;
using app::Json;
using faults::read_text;
using testing_support::fail;
using testing_support::failures;

namespace {

// The program's output over its run, killed once `kill_when` says so.
std::string run_once(const std::string& program, const std::function<bool()>& kill_when = {}) {
    return bench::run_once(program, kill_when).output;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    faults::PracticeRun run("press");
    const fs::path root = run.root;
    const fs::path data = run.data;
    sandbox::PracticeSite& site = run.site;
    const std::string user = run.user;
    const std::string page_id = run.page_id;
    Json pg = {{"page_id", page_id},
               {"name", "Press Page"},
               {"account_id", user},
               {"account_name", "Ayesha"},
               {"enabled", true}};
    const std::map<std::string, std::string> files = {
        {"reel", "r1.mp4"}, {"video", "v1.mp4"}, {"story", "s1.png"}, {"image", "i1.png"}};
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
    app::save_config(Json{{"pages", Json::array({pg})},
                          {"accounts", Json::array()},
                          {"page_check", false},
                          {"concurrency", 1}},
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
        const bool held =
            history.find(row) != std::string::npos &&
            history.find(row + name.substr(0, 2) + ",unconfirmed,") != std::string::npos &&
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
    if (read_text(data / "post_history.csv")
            .find(",reel,r2.mp4,immediate,r2,unconfirmed,pressed by a run that ended") ==
        std::string::npos)
        fail("no unconfirmed row for the killed run's press:\n" +
             read_text(data / "post_history.csv"));
    if (!fs::is_empty(data / "in_flight")) fail("the mark was not settled");

    std::cout << "press-faults: 5 kinds with their confirmation lost and a run killed after the "
                 "site recorded its press, two runs each; "
              << failures << " failed" << (failures ? "" : "; one publication per file")
              << std::endl;
    return failures ? 1 : 0;
}
