// A child rewriting a file in a loop is killed with SIGKILL at random moments; after every
// kill the file must hold the old or the new content whole. Three rewrites: the 2,000-page
// configuration save, the titles-file line removal and the history-file upgrade.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "app/config.hpp"
#include "app/json_util.hpp"
#include "engine/history.hpp"
#include "media/captions.hpp"

namespace fs = std::filesystem;
using app::Json;

namespace {

// Applies to each of the three targets, so a full run makes 600 kills.
constexpr int KILLS_PER_FILE = 200;

// Reads the bytes as they stand, line endings included, because the checks compare whole texts
// exactly. A file that cannot be opened comes back as empty text.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const fs::path& p, const std::string& text) {
    // The temporary stream is closed when this statement ends, so the text has left the program
    // before the function returns. The history loop relies on that when it renames the file
    // straight afterwards.
    std::ofstream(p, std::ios::binary) << text;
}

// The generation number is stored at the top and again in every page, so a file mixed from two
// saves contradicts itself. Generations 1 and 2 give texts of equal length, so a size check alone
// could not tell them apart.
Json big_config(int generation) {
    Json pages = Json::array();
    for (int i = 0; i < 2000; ++i)
        pages.push_back({{"page_id", std::to_string(100000 + i)},
                         {"name", "Page " + std::to_string(i) + " ✓"},
                         {"account_id", "acc" + std::to_string(i % 40)},
                         {"reel_folder", "/media/reels/" + std::to_string(i)},
                         {"reel_per_day", generation}});
    return Json{{"pages", pages},
                {"accounts", Json::array()},
                {"theme", "dark"},
                {"generation", generation}};
}

// The child: rewrites the file for ever (until killed).
[[noreturn]] void child_loop(const std::string& what, const fs::path& file, const fs::path& fixture,
                             int ready_fd) {
    // Tells the parent that the rewrites begin, so that its random moment falls among them.
    auto ready = [&] {
        [[maybe_unused]] auto n = write(ready_fd, "r", 1);
        close(ready_fd);
    };
    if (what == "config") {
        // Both documents are built before the ready signal, so the parent's short random delay is
        // not spent on building them. Alternating them makes every save change the content.
        const Json docs[2] = {big_config(1), big_config(2)};
        ready();
        for (int i = 0;; ++i) app::save_config(docs[i % 2], file);
    }
    if (what == "titles") {
        ready();
        // Nothing here refills the list, so it keeps shrinking from one child to the next. That is
        // why the parent accepts any tail of the original list, not one fixed text.
        for (;;) media::consume_title(file.string(), nullptr);
    }
    // history: put the old seven-column file back (atomically), then upgrade it.
    const std::string old_text = read_all(fixture);
    ready();
    for (;;) {
        // The old text is written under another name and renamed into place, so a kill during this
        // reset cannot leave half a file under the real name and be blamed on the upgrade. A
        // leftover ".next" file is simply overwritten by the next child.
        write_all(file.string() + ".next", old_text);
        fs::rename(file.string() + ".next", file);
        engine::History(file)._migrate_history_header();
    }
}

std::string titles_text(int n) {
    std::string t;
    // Mixes line endings: title 0 ends in LF, titles 1 and 2 in CRLF, title 3 in LF again.
    for (int i = 0; i < n; ++i) t += "title " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    // The program starts itself again as the child, with the rewrite's name, the file, the history
    // fixture and the number of the pipe's write end. This branch never returns.
    if (argc == 6 && std::string(argv[1]) == "child")
        child_loop(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    const fs::path dir = fs::temp_directory_path() / ("qv-kill-saves-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    std::mt19937_64 rng(std::random_device{}());
    int failures = 0, kills = 0;

    struct Target {
        std::string what;
        fs::path file;
        // True when the text is one of the whole states the file may be in.
        std::function<bool(const std::string&)> whole;
    };
    const std::string old_history =
        "datetime,account,page,kind,file,scheduled_for,caption\r\n"
        "2026-01-01 10:00:00,Acc,P,reel,a.mp4,immediate,\"hello, \"\"world\"\"\"\r\n";
    write_all(dir / "history-fixture.csv", old_history);
    // The expected new history text comes from one undisturbed upgrade of a separate copy, so the
    // test holds no second description of the new format.
    std::string upgraded;
    {
        write_all(dir / "probe.csv", old_history);
        engine::History(dir / "probe.csv")._migrate_history_header();
        upgraded = read_all(dir / "probe.csv");
    }
    const std::string all_titles = titles_text(100000);
    write_all(dir / "titles.txt", all_titles);
    app::save_config(big_config(1), dir / "config.json");

    std::vector<Target> targets = {
        {"config", dir / "config.json",
         [](const std::string& text) {
             // A document without a generation reads as 0 and is rejected. With generation 2, all
             // 2000 pages must be there and the last must also hold 2.
             auto r = app::parse_outside_json(text);
             if (!r.error.empty() || !r.value.is_object()) return false;
             int g = r.value.value("generation", 0);
             return (g == 1 || g == 2) && r.value["pages"].size() == 2000 &&
                    r.value["pages"][1999]["reel_per_day"] == g;
         }},
        {"titles", dir / "titles.txt",
         [&](const std::string& text) {
             // What is left is always the original list without its first lines.
             if (text.size() > all_titles.size()) return false;
             // The number of bytes missing from the front. With only "title 0" and its LF gone,
             // cut is 8 and byte 7 is the newline; a cut inside a line fails that test.
             std::size_t cut = all_titles.size() - text.size();
             return all_titles.compare(cut, text.size(), text) == 0 &&
                    (cut == 0 || all_titles[cut - 1] == '\n');
         }},
        {"history", dir / "post_history.csv",
         [&](const std::string& text) { return text == old_history || text == upgraded; }},
    };
    write_all(dir / "post_history.csv", old_history);

    for (const auto& t : targets) {
        int bad = 0, mid = 0;
        const fs::path tmp = t.file.string() + ".tmp";
        for (int i = 0; i < KILLS_PER_FILE; ++i) {
            int ready[2];
            if (pipe(ready) != 0) return 2;
            pid_t pid = fork();
            if (pid == 0) {
                // Only the write end stays open across execl, and its number travels as the last
                // argument.
                close(ready[0]);
                execl("/proc/self/exe", argv[0], "child", t.what.c_str(), t.file.c_str(),
                      (dir / "history-fixture.csv").c_str(), std::to_string(ready[1]).c_str(),
                      static_cast<char*>(nullptr));
                // Reached only if execl fails. _exit skips the exit handlers and buffered output
                // copied from the parent.
                _exit(127);
            }
            // The parent must drop its own write end, or the read below would wait for ever if the
            // child died before signalling. With it closed, such a death ends the read with end of
            // file.
            close(ready[1]);
            char byte;
            [[maybe_unused]] auto n = read(ready[0], &byte, 1);
            close(ready[0]);
            // A random moment within the first rewrites.
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(rng)));
            kill(pid, SIGKILL);
            int status = 0;
            // Waiting reaps the child and makes sure it has ended before its files are examined;
            // kill by itself only sends the signal.
            waitpid(pid, &status, 0);
            ++kills;
            // A temporary file left behind: the kill came in the middle of a rewrite.
            if (fs::exists(tmp)) {
                ++mid;
                // Removed so that the next round counts only a temporary file from its own kill.
                fs::remove(tmp);
            }
            std::string text = read_all(t.file);
            if (!t.whole(text)) {
                ++bad;
                std::cerr << "FAIL: " << t.what << " after kill " << i + 1 << ": " << text.size()
                          << " bytes, neither the old nor the new content\n";
                // Puts a whole file back so that one damaged file is not counted again in later
                // rounds. History needs no such step, as its child starts by restoring the old
                // text.
                if (t.what == "config") app::save_config(big_config(1), t.file);
                if (t.what == "titles") write_all(t.file, all_titles);
            }
        }
        failures += bad;
        std::cout << "  " << t.what << ": " << KILLS_PER_FILE << " SIGKILLs during rewrites, "
                  << mid << " of them mid-write, " << (KILLS_PER_FILE - bad)
                  << " left a whole file\n";
    }
    std::cout << "kill-saves: " << kills << " kills, " << failures
              << (failures ? " files damaged" : " files damaged; nothing lost") << std::endl;
    std::error_code ec;
    // The error code overload keeps a failed cleanup from throwing and changing the test's result.
    fs::remove_all(dir, ec);
    return failures ? 1 : 0;
}
