// The account's Chromium killed the moment the practice site records the press (its reply
// held, so the composer still waits), in a real `quintvale run-once`; the program itself
// runs on. For every kind: the run ends the account's turn and holds the file as
// unconfirmed, the next run settles it as found on the Page (a story in the Page's stories
// list), and the site publishes it once over both runs.
#include <iostream>
#include <string>

#include "practice_fixture.hpp"
#include "run_once_process.hpp"
#include "support/failures.hpp"

using testing_support::fail;
using testing_support::failures;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    faults::PracticeRun run("killed-at-record");
    int kills = 0;
    for (const std::string kind : {"reel", "video", "image", "text", "story"}) {
        const std::string name = run.add(kind, "killed-" + kind);
        run.save(faults::Json::array({run.page(kind, 5)}));
        run.site.set("hold_reply_ms", "4000");
        bool killed = false;
        auto first = bench::run_once(argv[1], [&] {
            if (!killed && run.published(name) > 0) {
                killed = bench::kill_chrome_of(run.profile()) > 0;
                kills += killed;
            }
            return false;  // the program is never killed
        });
        run.site.set("hold_reply_ms", "0");
        if (!killed) fail(kind + ": the site never recorded the press\n" + first.output);
        if (first.output.find("Summary:") == std::string::npos)
            fail(kind + ": the program did not run to its end after its browser was killed\n" +
                 first.output);
        auto second = bench::run_once(argv[1]);
        const int n = run.published(name);
        if (n != 1)
            fail(kind + ": published " + std::to_string(n) + " times over two runs\n" +
                 first.output + second.output);
        const std::string file = kind == "text" ? "(text post)" : name;
        const bool held =
            run.has_row(kind, file, "unconfirmed", "the browser closed after the press");
        const bool proven = run.has_row(kind, file, "success", "confirmed on the Page");
        const std::string history = faults::read_text(run.history());
        if (!held)
            fail(kind + ": no unconfirmed row for the press the browser died in:\n" + history);
        if (!proven)
            fail(kind + ": not settled from the Page in the second run:\n" + history +
                 second.output);
        if (fs::exists(run.data / "in_flight") && !fs::is_empty(run.data / "in_flight"))
            fail(kind + ": an in-flight mark was left");
    }
    std::cout << "browser-killed-at-record: 5 kinds, the account's Chromium killed " << kills
              << " times the moment the site recorded the press, two runs each; " << failures
              << " failed" << (failures ? "" : "; one publication per file") << std::endl;
    return failures ? 1 : 0;
}
