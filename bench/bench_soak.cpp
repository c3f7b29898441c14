// Soak: many immediate reel posts over 50 pages of 10 accounts against the practice site,
// with failures injected at random while the run goes on (refused shares, a Share that
// publishes nothing and is never confirmed, a Share that goes out while its confirmation is
// lost, a publication whose success text never shows, the account's browser killed
// mid-post, the network gone for a while). Runs again until a run posts nothing new, then
// prints what was posted, what the site recorded, what failed, the files marked unconfirmed
// (live on the site or not), what is left in the folders, and apart from those every
// duplicate (a file the site published more than once) with its cause.
// Run: build/bench/bench_soak (--help for its use) [--posts N] [--browsers N]
//     [--without kill,network,...]
// (1,000 posts and every fault by default; faults: refuse, confirm, confirm_lost,
// confirm_text, kill, network)
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "app/config_store.hpp"
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/paths.hpp"
#include "browser/launch.hpp"
#include "browser/poster.hpp"
#include "engine/engine.hpp"
#include "practice_run.hpp"
#include "sandbox/practice_site.hpp"
#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using app::Json;

// Browser processes this program started (its children), found through /proc.
std::vector<pid_t> own_browsers() {
    std::vector<pid_t> out;
    const std::string me = std::to_string(getpid());
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(e.path() / "status");
        std::string line, comm, ppid;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) comm = line.substr(5);
            if (line.rfind("PPid:", 0) == 0) ppid = line.substr(5);
        }
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t"));
            return s;
        };
        if (trim(ppid) == me && trim(comm).find("chrom") != std::string::npos)
            out.push_back(std::stoi(name));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::help_asked(argc, argv, "usage: bench_soak [--posts N] [--browsers N] [--without FAULT,...]\n  reel posts over 50 pages of 10 accounts with faults injected (1,000 posts and every\n  fault by default; faults: refuse, confirm, confirm_lost, confirm_text, kill, network)\n")) return 0;
    int posts = 1000;
    int browsers = 1;                // browsers at once (the accounts' groups in parallel)
    std::set<std::string> without;  // faults left out, e.g. "--without kill,network"
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--posts") == 0) posts = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--browsers") == 0)
            browsers = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--without") == 0) {
            std::string list = argv[i + 1];
            for (std::size_t at = 0; at <= list.size();) {
                std::size_t comma = std::min(list.find(',', at), list.size());
                without.insert(list.substr(at, comma - at));
                at = comma + 1;
            }
        }
    }
    setenv("QUINT_SPEED", "0.02", 0);
    const int accounts = 10, pages_per_account = 5, pages = accounts * pages_per_account;
    const bench::TempFolder bench_tmp("quintvale-soak");
    const fs::path dir = bench_tmp.path();
    app::set_data_dir(dir / "data");
    sandbox::PracticeSite site;
    site.start(0);
    site.set("pages", std::to_string(pages_per_account));
    setenv("QUINT_WWW_ORIGIN", site.origin().c_str(), 1);
    setenv("QUINT_BUSINESS_ORIGIN", site.business_origin().c_str(), 1);

    // Each account logs in once by hand; its pages share the posts out.
    Json page_list = Json::array();
    std::map<std::string, std::set<std::string>> files_of;  // page id -> file names given
    int given = 0;
    for (int a = 0; a < accounts; ++a) {
        const std::string user = std::to_string(100001 + a);
        {
            auto b = browser::_launch(user, browser::OFFSCREEN());
            b->first_tab()->navigate(site.origin() + "/__login?user=" + user + "&next=%2F");
            b->close();
        }
        for (const auto& pg : site.pages_of(user)) {
            const std::string id = pg["id"].get<std::string>();
            const int n =
                posts / pages + (static_cast<int>(page_list.size()) < posts % pages ? 1 : 0);
            fs::path folder = dir / "media" / id;
            fs::create_directories(folder);
            for (int k = 0; k < n; ++k) {
                char name[32];
                std::snprintf(name, sizeof name, "clip%03d.mp4", k + 1);
                std::ofstream(folder / name) << "soak clip\n";
                files_of[id].insert(name);
                ++given;
            }
            page_list.push_back({{"page_id", id},
                                 {"name", pg["name"]},
                                 {"account_id", user},
                                 {"account_name", "Soak " + user},
                                 {"reel_enabled", true},
                                 {"reel_folder", folder.string()},
                                 {"reel_per_day", n},
                                 {"reel_gap", 0}});
        }
    }
    const fs::path log_file = bench::kept_file("quintvale-soak", ".log");
    std::ofstream log_out(log_file);
    bench::PracticeHost host(dir / "data" / "config.json",
                             [&](std::string_view line) { log_out << line << std::endl; });
    host.browsers = browsers;
    host.cfg().update([&](Json& c) {
        c["pages"] = page_list;
        c["page_check"] = false;
    });

    // The injector: every few seconds one fault (or none) for a few seconds.
    std::atomic<bool> online{true}, done{false};
    std::mutex mu;
    std::string fault = "none";
    std::map<std::string, int> injected;
    std::map<std::string, std::string> fault_at_record;  // "page/file#n" -> fault then
    std::thread injector([&] {
        std::mt19937 rng(12345);
        std::size_t seen = 0;
        auto watch = [&] {
            Json pub = site.published();
            std::lock_guard lock(mu);
            for (; seen < pub.size(); ++seen) {
                std::string key = pub[seen]["page_id"].get<std::string>() + "/" +
                                  pub[seen]["file"].get<std::string>();
                int n = 1;
                while (fault_at_record.count(key + "#" + std::to_string(n))) ++n;
                fault_at_record[key + "#" + std::to_string(n)] = fault;
            }
        };
        while (!done) {
            const char* kinds[] = {"none",         "none",         "refuse", "confirm",
                                   "confirm_lost", "confirm_text", "kill",   "network"};
            std::string f = kinds[rng() % std::size(kinds)];
            if (without.count(f)) f = "none";
            {
                std::lock_guard lock(mu);
                fault = f;
                ++injected[f];
            }
            if (f == "refuse") site.set("refuse", "1");
            if (f == "confirm") site.set("confirm", "0");
            if (f == "confirm_lost") site.set("confirm_lost", "1");
            if (f == "confirm_text") site.set("confirm_text", "0");
            if (f == "network") online = false;
            for (int t = 0; t < 40 && !done; ++t) {
                if (f == "kill" && t == 10)
                    for (pid_t p : own_browsers()) kill(p, SIGKILL);
                watch();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            site.set("refuse", "0");
            site.set("confirm", "1");
            site.set("confirm_lost", "0");
            site.set("confirm_text", "1");
            online = true;
            {
                std::lock_guard lock(mu);
                fault = "none";
            }
            for (int t = 0; t < 20 && !done; ++t) {
                watch();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        watch();
    });

    engine::EngineDeps deps;
    deps.online = [&] { return online.load(); };
    deps.preflight = [](const std::string&, const std::string&) { return media::Verdict{}; };
    deps.poster_factory = [](const std::string& profile, app::LogFn log,
                             bool hidden) -> std::unique_ptr<browser::IPoster> {
        return std::make_unique<browser::Poster>(profile, log, hidden);
    };
    deps.history_file = dir / "history.csv";
    engine::Engine eng(host, deps);
    auto t0 = std::chrono::steady_clock::now();
    int posted = 0, failed = 0, unconfirmed_runs = 0, runs = 0;
    // Runs until every file is gone or a run posts nothing new (what failed stays).
    for (;;) {
        auto [p, f] = eng.run_posting();
        posted += p;
        failed += f;
        unconfirmed_runs += eng.run_unconfirmed();
        ++runs;
        if (p == 0) break;
    }
    done = true;
    injector.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    Json pub = site.published();
    std::map<std::string, int> count;  // "page/file" -> publications the site recorded
    for (const auto& r : pub)
        ++count[r["page_id"].get<std::string>() + "/" + r["file"].get<std::string>()];
    std::set<std::string> marked;  // "page/file" marked unconfirmed on its page
    host.cfg().read([&](const Json& c) {
        for (const auto& pg : c.value("pages", Json::array()))
            if (const Json* list = app::field(pg, app::kind_key("reel", "unconfirmed"));
                list && list->is_array())
                for (const auto& name : *list)
                    if (name.is_string())
                        marked.insert(app::get_str(pg, "page_id") + "/" + name.get<std::string>());
    });
    // Every file given, by where it ended: moved after a confirmed post, marked unconfirmed
    // (live on the site: the confirmation was lost; or not: nothing went out), waiting in its
    // folder for a later run, or the two that must not happen: live but neither moved nor
    // marked (a later run would post it again), moved but never published.
    int moved = 0, unconf_live = 0, unconf_absent = 0, waiting = 0, live_unmarked = 0, lost = 0;
    for (const auto& [id, names] : files_of)
        for (const auto& name : names) {
            const std::string key = id + "/" + name;
            const bool in_folder = fs::exists(dir / "media" / id / name);
            const bool live = count.count(key) > 0;
            if (marked.count(key)) ++(live ? unconf_live : unconf_absent);
            else if (!in_folder) ++(live ? moved : lost);
            else ++(live ? live_unmarked : waiting);
        }
    int dups = 0;
    std::map<std::string, int> dup_cause;
    for (const auto& [key, n] : count) {
        if (n < 2) continue;
        dups += n - 1;
        ++dup_cause[fault_at_record[key + "#1"]];
    }
    std::printf(
        "soak: %d posts given over %d pages of %d accounts at QUINT_SPEED=%s, %d browsers at once, "
        "%d runs, %.0f s\n",
        given, pages, accounts, std::getenv("QUINT_SPEED"), browsers, runs, wall);
    std::printf("injected (4 s each):");
    for (const auto& [k, n] : injected) std::printf(" %s %d", k.c_str(), n);
    std::printf(
        "\nposted %d, published by the site %zu (%zu distinct files), failed %d (%d of them "
        "unconfirmed)\n",
        posted, pub.size(), count.size(), failed, unconfirmed_runs);
    std::printf(
        "files: %d moved after a confirmed post, %d waiting in their folders, %d marked "
        "unconfirmed (%d live on the site, %d not), %d live but unmarked, %d moved but never "
        "published; %d of %d accounted for\n",
        moved, waiting, unconf_live + unconf_absent, unconf_live, unconf_absent, live_unmarked,
        lost, moved + waiting + unconf_live + unconf_absent + live_unmarked + lost, given);
    std::printf("duplicates (publications beyond a file's first): %d", dups);
    for (const auto& [cause, n] : dup_cause)
        std::printf(" (%d when the first was recorded during: %s)", n, cause.c_str());
    std::printf("\nthe run's log: %s\n", log_file.c_str());
    site.stop();
    fs::remove_all(dir);
    return 0;
}
