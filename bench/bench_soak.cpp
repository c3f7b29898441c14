// Soak: many immediate posts of every kind over 50 pages of 10 accounts, each run a real
// `quintvale run-once` against the practice site, with faults injected at random while the
// runs go on: refused presses, a press that publishes nothing and is never confirmed, one
// that goes out while its confirmation is lost (the button usable again), a publication
// whose success text never shows, presses that do nothing, a Page that shows new posts
// late, the network gone, the account's browser killed mid-post, and the browser or the
// program killed the moment the site recorded a press (its reply held). Page proof is on;
// after the first run its grace period is 0, so a post that never went out is given back
// at once. Runs again until a run posts nothing new, then prints what the site published,
// how every file ended (settled, settled on the Page, held for the user, given back,
// waiting), and apart every duplicate with the fault of its first record.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/config_store.hpp"
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/paths.hpp"
#include "bench_support.hpp"
#include "browser/launch.hpp"
#include "browser/profiles.hpp"
#include "engine/history.hpp"
#include "media/captions.hpp"
#include "run_once_process.hpp"
#include "sandbox/practice_site.hpp"
#include "sandbox/sample_media.hpp"

namespace {

namespace fs = std::filesystem;
using app::Json;

constexpr const char* HELP =
    R"(bench_soak: every kind of post over 50 pages of 10 accounts, each run a real
`quintvale run-once` against the practice site, with faults injected at random.
Use: build/bench/bench_soak [options] (sealed: loopback only, a virtual display of its own)

  --posts N         posts in all, shared out over the pages and kinds (1000)
  --kinds LIST      reel,image,text,video,story or all (all)
  --browsers N      browsers at once (1)
  --without LIST    faults left out: refuse, confirm, confirm_lost, confirm_text,
                    dead_press, show_late, network, kill, record_kill_browser,
                    record_kill_program
  --program PATH    the quintvale program (the one beside the bench's folder)
  --help            this text; nothing is started

Its data, media and log go into a new folder under the temporary folder; the log,
post_history.csv and config.json are kept there, the rest is removed. QUINT_SPEED is 0.02
unless set. Exit 1 when a file was published twice, lost, or published and neither
settled nor held.
)";

// These names are what --without accepts and what the injector compares against, so a new fault
// needs an entry here, a branch there and a line in the help. Changing the order changes which
// faults the fixed seed draws.
const std::vector<std::string> FAULTS = {
    "refuse",    "confirm", "confirm_lost", "confirm_text",        "dead_press",
    "show_late", "network", "kill",         "record_kill_browser", "record_kill_program"};

// Cuts a list at its commas and drops empty parts: "a,,b" gives a and b, and an empty text gives
// nothing. The last part has no comma, so its end is capped at the text's size. The set also
// removes repeats and sorts the names.
std::set<std::string> split(const std::string& list) {
    std::set<std::string> out;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) out.insert(list.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

// A port that answers connections while `open` (the program's online probe), refused
// while closed: the network gone for the program, the practice site still there.
class OnlineProbe {
  public:
    // Opens before the thread starts, so the port is known as soon as the object exists.
    OnlineProbe() {
        open();
        thread_ = std::thread([this] {
            while (!done_) {
                int fd = fd_.load();
                if (fd >= 0) {
                    // A wait of 100 ms at most lets the loop notice done_ or a closed socket soon.
                    // It is set afresh each round because select may change the time it is given.
                    timeval tv{0, 100000};
                    fd_set set;
                    FD_ZERO(&set);
                    FD_SET(fd, &set);
                    if (select(fd + 1, &set, nullptr, nullptr, &tv) > 0) {
                        // close() may have run while select was waiting, so the socket is compared
                        // again under the lock before it is used. Accepting and closing at once is
                        // enough of an answer for a probe that only asks whether it can connect.
                        std::lock_guard lock(mu_);
                        if (fd_ == fd) {
                            int c = accept(fd, nullptr, nullptr);
                            if (c >= 0) ::close(c);
                        }
                    }
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        });
    }
    // The thread must be told to stop and joined before the socket goes. Destroying a thread that
    // is still joinable would end the process.
    ~OnlineProbe() {
        done_ = true;
        thread_.join();
        close();
    }
    int port() const { return port_; }
    // Does nothing when already open, so the injector can call it after every fault. The first
    // call binds port 0 and the system picks a port; later calls bind that same port again,
    // because the program was given its number once through the environment.
    void open() {
        std::lock_guard lock(mu_);
        if (fd_ >= 0) return;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // Lets the port be bound again straight after a close, while connections this side has
        // closed may still linger in the system.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
            ::close(fd);
            return;
        }
        // Reads back the port the system chose; on a later open this is the number already held.
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        fd_ = fd;
    }
    // Setting -1 under the lock tells the thread to idle and makes a second close do nothing.
    void close() {
        std::lock_guard lock(mu_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    std::mutex mu_;
    std::atomic<int> fd_{-1};
    // 0 until the first successful open, then the same number for the object's life.
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The key of a post on the site: its page and its file, or for a text post its caption.
std::string site_key(const Json& p) {
    // The page id is needed because file names repeat across pages: each page may have a
    // reel-0001.mp4. The result must have the same form as the keys built from the given names at
    // the end, or published files would be counted as lost.
    std::string file = p.value("file", "");
    return p.value("page_id", "") + "/" + (file.empty() ? p.value("caption", "") : file);
}

// Seconds since an epoch of "YYYY-MM-DD HH:MM:SS" (both sides local: only differences count).
long long stamp_seconds(const std::string& text) {
    // Text that does not hold all six numbers gives -1, which callers treat as no time. Reading
    // both sides as UTC avoids jumps at clock changes, so two stamps ten seconds apart differ by
    // 10.
    std::tm t{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
        return -1;
    // The tm structure counts years from 1900 and months from 0.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<long long>(timegm(&t));
}

// Takes the last summary in the output, and atoi stops at the first character that is no digit:
// "Summary: 12 ..." gives 12. No summary at all gives -1, which keeps a run that did not get that
// far apart from one that posted 0.
int summary_posted(const std::string& output) {
    const std::string mark = "Summary: ";
    auto at = output.rfind(mark);
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + mark.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Sealed from here on (loopback only), its browsers on a virtual display of their own.
    if (bench::help_asked(argc, argv, HELP)) return 0;
    int posts = 1000;
    int browsers = 1;
    std::vector<std::string> kinds = {"reel", "image", "text", "video", "story"};
    std::set<std::string> without;
    std::string program;
    // Each option here takes a value, so the loop steps over two arguments at a time. An unknown
    // option or a missing value ends with 2, before any folder or browser is made, and apart from
    // the 1 of a failed soak.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a != "--posts" && a != "--browsers" && a != "--program" && a != "--without" &&
            a != "--kinds") {
            std::fprintf(stderr, "bench_soak: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "bench_soak: %s needs a value (see --help)\n", a.c_str());
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "--posts") {
            // Text that is no number reads as 0 and so becomes 1; the same holds for the browsers.
            posts = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--browsers") {
            browsers = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--program") {
            program = v;
        } else if (a == "--without") {
            without = split(v);
            for (const auto& f : without)
                if (std::find(FAULTS.begin(), FAULTS.end(), f) == FAULTS.end()) {
                    std::fprintf(stderr, "bench_soak: no fault named '%s' (see --help)\n",
                                 f.c_str());
                    return 2;
                }
        } else if (a == "--kinds") {
            if (v != "all") {
                kinds.clear();
                // The split returns a sorted set, so "story,image,story" becomes image, story.
                // That order decides how the posts are shared out below.
                for (const auto& k : split(v)) {
                    if (!app::parse_kind(k)) {
                        std::fprintf(stderr, "bench_soak: no kind named '%s' (see --help)\n",
                                     k.c_str());
                        return 2;
                    }
                    kinds.push_back(k);
                }
                if (kinds.empty()) {
                    std::fprintf(stderr, "bench_soak: --kinds names no kind\n");
                    return 2;
                }
            }
        }
    }
    // Two steps up from this binary: build/bench/bench_soak looks for build/quintvale.
    if (program.empty())
        program =
            (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintvale").string();
    if (!fs::exists(program)) {
        std::fprintf(stderr, "bench_soak: no program at %s (--program PATH)\n", program.c_str());
        return 2;
    }
    setenv("QUINT_SPEED", "0.02", 0);

    std::string templ = (fs::temp_directory_path() / "quintvale-soak-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the text must be writable and holds
    // the real folder's name afterwards.
    if (!mkdtemp(templ.data())) {
        std::perror("bench_soak: mkdtemp");
        return 2;
    }
    const fs::path root = templ;
    const fs::path data = root / "Quintvale";
    fs::create_directories(data);
    const fs::path log_file = root / "soak.log";
    std::ofstream log_out(log_file);

    OnlineProbe probe;
    sandbox::PracticeSite site;
    site.start(0);
    const int accounts = 10, pages_per_account = 5, pages = accounts * pages_per_account;
    site.set("pages", std::to_string(pages_per_account));
    // The runs are separate processes, so they learn of the sealed folders and the practice site
    // through the environment, which has to be complete before the first run. The data folder is
    // the Quintvale folder inside this root.
    setenv("LOCALAPPDATA", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    setenv("QUINT_WWW_ORIGIN", site.origin().c_str(), 1);
    setenv("QUINT_BUSINESS_ORIGIN", site.business_origin().c_str(), 1);
    setenv("QUINT_ONLINE_PROBES", ("127.0.0.1:" + std::to_string(probe.port())).c_str(), 1);
    app::set_data_dir(data);

    // One video and one photo made once, copied for every file.
    const fs::path clip = root / "sample.mp4", photo = root / "sample.png";
    std::ofstream(clip, std::ios::binary) << sandbox::sample_clip_bytes();
    sandbox::make_png(photo, 1080, 1350);

    // What was given: page id -> kind -> names (media file names; text: the titles).
    std::map<std::string, std::map<std::string, std::vector<std::string>>> given_of;
    std::map<std::string, std::string> user_of;  // page id -> account id
    std::vector<std::string> page_ids;
    Json page_list = Json::array();
    for (int a = 0; a < accounts; ++a) {
        const std::string user = std::to_string(100001 + a);
        {
            // Each account logs in once in its own profile, and the browser is closed again so
            // that a later run can open that profile.
            auto b = browser::_launch(user, browser::OFFSCREEN());
            b->first_tab()->navigate(site.origin() + "/__login?user=" + user + "&next=%2F");
            b->close();
        }
        for (const auto& pg : site.pages_of(user)) {
            const std::string id = pg["id"].get<std::string>();
            page_ids.push_back(id);
            user_of[id] = user;
            // Filled in step with page_ids, so one index means the same page in both lists.
            page_list.push_back({{"page_id", id},
                                 {"name", pg["name"]},
                                 {"account_id", user},
                                 {"account_name", "Soak " + user},
                                 {"enabled", true}});
        }
    }
    // The kinds take the posts in turn, and each kind's posts go round the pages.
    std::map<std::pair<std::size_t, std::string>, int> wanted;
    for (int i = 0; i < posts; ++i) {
        // With five kinds, post 7 gets kind 7 % 5 = 2 (text) and page 7 / 5 = 1, the second. The
        // default 1,000 posts make 200 of each kind, which is 4 of each on each of the 50 pages.
        const auto k = static_cast<std::size_t>(i) % kinds.size();
        ++wanted[{(static_cast<std::size_t>(i) / kinds.size()) % page_ids.size(), kinds[k]}];
    }
    int given = 0;
    for (std::size_t p = 0; p < page_ids.size(); ++p) {
        const std::string& id = page_ids[p];
        Json& pg = page_list[p];
        for (const auto& kind : kinds) {
            // A pair that got no posts reads as 0 here, and the page is left without settings for
            // that kind.
            const int n = wanted[{p, kind}];
            if (n == 0) continue;
            auto& names = given_of[id][kind];
            const fs::path folder = root / "media" / id / kind;
            fs::create_directories(folder);
            std::ofstream titles;
            if (kind == "text") titles.open(root / "media" / id / "texts.txt");
            for (int k = 1; k <= n; ++k) {
                char stem[32];
                // The name carries the kind and a number from 1, such as reel-0001, so names are
                // unique within a page even across kinds. A text title adds the page id and
                // doubles as the caption by which the site's record is matched.
                std::snprintf(stem, sizeof stem, "%s-%04d", kind.c_str(), k);
                if (kind == "text") {
                    titles << stem << " of page " << id << "\n";
                    names.push_back(std::string(stem) + " of page " + id);
                } else {
                    const std::string name =
                        std::string(stem) + (kind == "image" || kind == "story" ? ".png" : ".mp4");
                    fs::copy_file(kind == "image" || kind == "story" ? photo : clip, folder / name);
                    names.push_back(name);
                }
                ++given;
            }
            // The setting names are built from the kind, as in reel_enabled and reel_folder; text
            // takes a titles file instead of a folder. With n = 4 the daily limit becomes 2 * 4 +
            // 5 = 13.
            pg[kind + "_enabled"] = true;
            if (kind == "text")
                pg["text_titles_file"] = (root / "media" / id / "texts.txt").string();
            else
                pg[kind + "_folder"] = folder.string();
            // Room for files given back and posted again the same day.
            pg[kind + "_per_day"] = 2 * n + 5;
            pg[kind + "_gap"] = 0;
        }
    }
    const fs::path config = data / "config.json";
    app::save_config(Json{{"pages", page_list},
                          {"accounts", Json::array()},
                          {"page_check", false},
                          {"concurrency", browsers}},
                     config);

    // The injector: every few seconds one fault (or none) for a few seconds.
    std::atomic<bool> done{false}, kill_program{false};
    // Guards the current fault and the notes taken with it. The counts are filled by the
    // injector's thread, and the main thread reads them only after joining it. done and
    // kill_program cross between the threads during the runs, so they are atomic.
    std::mutex mu;
    std::string fault = "none";
    std::map<std::string, int> injected, kills;
    std::map<std::string, std::string> fault_at_record;  // "page/file#n" -> fault then
    // How many entries of the site's list have been noted; it relies on that list only growing at
    // its end.
    std::size_t seen = 0;
    // Notes the fault of every publication recorded since the last call; the newest one.
    auto watch = [&]() -> std::optional<Json> {
        Json pub = site.published();
        std::optional<Json> newest;
        std::lock_guard lock(mu);
        for (; seen < pub.size(); ++seen) {
            // A file's publications are numbered in the order they are recorded. If the first came
            // during confirm_lost and a second during none, "#1" maps to confirm_lost and "#2" to
            // none, so a duplicate can be traced to the fault that led to it.
            const std::string key = site_key(pub[seen]);
            int n = 1;
            while (fault_at_record.count(key + "#" + std::to_string(n))) ++n;
            fault_at_record[key + "#" + std::to_string(n)] = fault;
            newest = pub[seen];
        }
        return newest;
    };
    std::thread injector([&] {
        // The fixed seed repeats the same sequence of faults for the same --without list, but
        // where they strike still depends on the timing of the runs.
        std::mt19937 rng(12345);
        std::vector<std::string> pool = {"none"};
        for (const auto& f : FAULTS)
            if (!without.count(f)) pool.push_back(f);
        while (!done) {
            // "none" is one entry among the others, so with all ten faults in the pool about one
            // draw in eleven injects nothing.
            const std::string f = pool[rng() % pool.size()];
            {
                // The name is set before the site is changed, so a publication recorded while the
                // switch happens is put down to the new fault.
                std::lock_guard lock(mu);
                fault = f;
                ++injected[f];
            }
            if (f == "refuse") site.set("refuse", "1");
            if (f == "confirm") site.set("confirm", "0");
            if (f == "confirm_lost") site.set("confirm_lost", "1");
            if (f == "confirm_text") site.set("confirm_text", "0");
            if (f == "dead_press") site.set("dead_presses", "1");
            if (f == "show_late") site.set("page_show_delay_ms", "50000");
            if (f == "network") probe.close();
            const bool at_record = f == "record_kill_browser" || f == "record_kill_program";
            // Holding the reply for 3 s leaves time to act: the loop below looks about every 100
            // ms, so the kill lands after the record but before the browser hears of it.
            if (at_record) site.set("hold_reply_ms", "3000");
            // Takes in what is already recorded, so that the loop below reacts to a press made
            // from now on and not to an old one.
            watch();
            // 40 rounds of 100 ms make the roughly 4 s of a fault; done cuts it short so the end
            // does not wait for it.
            for (int t = 0; t < 40 && !done; ++t) {
                // About one second into the fault, and once only, since t passes 10 a single time.
                if (f == "kill" && t == 10) {
                    int n = bench::kill_chrome_under(root);
                    if (n > 0) ++kills["mid-post"];
                }
                auto newest = watch();
                if (at_record && newest) {
                    // The site has just recorded a press and holds its reply.
                    if (f == "record_kill_program") {
                        // Only a request: the main thread's run_once picks it up through its
                        // callback and does the killing.
                        kill_program = true;
                        ++kills["program at the record"];
                    } else {
                        // The record names the account, so only the browser on that account's
                        // profile is killed and the others go on.
                        const std::string user = newest->value("user", "");
                        if (bench::kill_chrome_of(data / "profiles" / user) > 0)
                            ++kills["browser at the record"];
                    }
                    // One kill per fault; leaving the loop goes straight on to the reset.
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Puts every switch back whichever fault was on, so no fault leaks into the next one.
            // Opening the probe again does nothing if it was not closed.
            site.set("refuse", "0");
            site.set("confirm", "1");
            site.set("confirm_lost", "0");
            site.set("confirm_text", "1");
            site.set("dead_presses", "0");
            site.set("page_show_delay_ms", "0");
            site.set("hold_reply_ms", "0");
            probe.open();
            {
                // Cleared only after the reset, so what was recorded while the switches went back
                // still counts for the fault.
                std::lock_guard lock(mu);
                fault = "none";
            }
            // About 2 s without a fault before the next draw, with publications still being noted.
            for (int t = 0; t < 20 && !done; ++t) {
                watch();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        // Catches what was recorded after the last look, so every publication has its fault noted
        // before the report.
        watch();
    });

    const fs::path history = data / "post_history.csv";
    // The names each page holds for the user, by "page/kind".
    auto held_lists = [&] {
        std::map<std::string, std::set<std::string>> out;
        // Loads config.json afresh on each call, because the program in its own process changes it
        // during a run.
        app::ConfigStore store(config);
        store.load();
        store.read([&](const Json& c) {
            for (const auto& pg : c.value("pages", Json::array()))
                for (const auto& kind : kinds)
                    if (const Json* list = app::field(pg, app::kind_key(kind, "unconfirmed"));
                        list && list->is_array())
                        for (const auto& name : *list)
                            if (name.is_string())
                                out[app::get_str(pg, "page_id") + "/" + kind].insert(
                                    name.get<std::string>());
        });
        return out;
    };
    // Whether a file given is still in its folder (a text post: its line in the titles file).
    auto in_folder = [&](const std::string& id, const std::string& kind, const std::string& name) {
        // The program takes a posted file out of its folder, and a posted title out of its file,
        // so what is still found here has not been settled.
        if (kind != "text") return fs::exists(root / "media" / id / kind / name);
        const auto left =
            media::titles_ahead((root / "media" / id / "texts.txt").string(), 1u << 20);
        return std::find(left.begin(), left.end(), name) != left.end();
    };
    // Files still waiting for a run: in their folders and not held.
    auto waiting_now = [&] {
        // Held names are left out: they wait for the user and not for a run, so they must not keep
        // the loop going.
        const auto held = held_lists();
        int n = 0;
        for (const auto& [id, by_kind] : given_of)
            for (const auto& [kind, names] : by_kind) {
                auto it = held.find(id + "/" + kind);
                for (const auto& name : names)
                    n += in_folder(id, kind, name) && (it == held.end() || !it->second.count(name));
            }
        return n;
    };
    auto t0 = std::chrono::steady_clock::now();
    // The loop stops after 40 runs at the latest, killed ones included, so a post that fails each
    // time cannot keep it going for ever.
    int runs = 0, killed_runs = 0, posted = 0;
    // Runs until nothing waits, or three whole runs in a row post nothing.
    for (int fruitless = 0; runs < 40;) {
        // Changed between runs, while no program is using config.json. The first run keeps the
        // usual grace period.
        if (runs == 1) {
            // From the second run on, a held post not on the Page is given back at once.
            app::ConfigStore store(config);
            store.load();
            store.update([](Json& c) { c["page_proof_grace_min"] = 0; });
        }
        ++runs;
        // exchange hands each kill request over once and clears it, so one request does not kill
        // two runs.
        bench::RunOnce r = bench::run_once(
            program, [&] { return kill_program.exchange(false); }, std::chrono::minutes(30));
        bench::kill_chrome_under(root);  // a browser the killed program left
        log_out << "===== run " << runs << (r.killed ? " (killed)" : "") << " =====\n"
                << r.output << std::flush;
        const int p = summary_posted(r.output);
        // A killed run says nothing about whether work is left, so it skips the stopping test and
        // does not count as fruitless.
        if (r.killed) {
            ++killed_runs;
            continue;
        }
        posted += std::max(0, p);
        // A run without a summary (-1) counts as fruitless like one that posted 0; any post sets
        // the count back.
        fruitless = p > 0 ? 0 : fruitless + 1;
        // A run that posted something is followed by another, so its posts can still be settled or
        // given back. Otherwise the loop ends at once when no file waits, or after the third
        // fruitless run.
        if (fruitless >= 3 || (p <= 0 && waiting_now() == 0)) break;
    }
    done = true;
    // After the join the injector's notes can be read without the lock, and all faults have been
    // switched off.
    injector.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // What the site published, by page and file.
    Json pub = site.published();
    std::map<std::string, int> count;
    for (const auto& p : pub) ++count[site_key(p)];
    const auto held_of = held_lists();
    // How long each publication took from the site's record to the first history row of
    // its file after it (the run settling it and moving on), by kind.
    std::map<std::string, std::string> name_of;  // page id -> page name
    // History rows name the page and not its id, so the site's ids have to be turned into names to
    // match the two.
    for (const auto& pg : page_list) name_of[pg["page_id"]] = pg["name"].get<std::string>();
    struct Lag {
        long long seconds;
        std::string what;
    };
    std::map<std::string, std::vector<Lag>> lags;  // kind -> lags
    {
        // Oldest first: page name, kind, file ("(text post)": by caption), time.
        Json rows = engine::read_history_rows(history, 10'000'000);
        for (const auto& p : pub) {
            const long long at = stamp_seconds(p.value("at", ""));
            const std::string page = name_of[p.value("page_id", "")];
            const std::string kind = p.value("kind", "");
            const std::string file = p.value("file", "");
            long long best = -1;
            for (const auto& r : rows) {  // newest first: the last match is the earliest
                auto text = [&](const char* col) {
                    return r[col].is_string() ? r[col].get<std::string>() : std::string();
                };
                if (text("page") != page) continue;
                // A text post has no file: its row says "(text post)", and the row's caption needs
                // only to be the beginning of the published one, so a shortened caption still
                // matches.
                if (file.empty() ? text("file") != "(text post)" ||
                                       !p.value("caption", "").starts_with(text("caption"))
                                 : text("file") != file)
                    continue;
                const long long t = stamp_seconds(text("datetime"));
                // The rows must come newest first: best moves to ever earlier rows until one lies
                // before the record. With the record at 100 and rows at 160, 130 and 90, best
                // becomes 160, then 130, and 90 stops the search, which gives a lag of 30 s.
                if (t >= at)
                    best = t;
                else
                    break;
            }
            // A publication with no later row has no lag and is missing from the timings; the
            // counts below still show it.
            if (at >= 0 && best >= 0)
                lags[kind].push_back({best - at, page + " " + (file.empty() ? "text" : file)});
        }
    }
    std::size_t unreadable = 0;
    int on_page_rows = 0, back_rows = 0, unconfirmed_rows = 0, success_rows = 0;
    for (const auto& r : engine::read_history_rows(history, 10'000'000, &unreadable)) {
        const std::string status =
            r.value("status", Json()).is_string() ? r["status"].get<std::string>() : std::string();
        const std::string reason =
            r["reason"].is_string() ? r["reason"].get<std::string>() : std::string();
        if (status == "success") ++success_rows;
        // The reasons are recognised by the program's own wording, so a change of those texts
        // there needs the same change here. These rows are also part of success_rows.
        if (status == "success" && reason.find("confirmed on the Page") != std::string::npos)
            ++on_page_rows;
        if (status == "failed" && reason.starts_with("not on the Page after")) ++back_rows;
        if (status == "unconfirmed") ++unconfirmed_rows;
    }
    // Every file given, by where it ended.
    int settled = 0, held_live = 0, held_absent = 0, waiting = 0, live_unsettled = 0, lost = 0,
        published = 0;
    std::vector<std::string> bad;
    std::map<std::string, int> held_by_kind;
    for (const auto& [id, by_kind] : given_of)
        for (const auto& [kind, names] : by_kind) {
            for (const auto& name : names) {
                const std::string key = id + "/" + name;
                const bool live = count.count(key) > 0;
                const bool left = in_folder(id, kind, name);
                auto list = held_of.find(id + "/" + kind);
                const bool held = list != held_of.end() && list->second.count(name) > 0;
                published += live;
                held_by_kind[kind] += held;
                // Held comes first, whether or not the file is still in its folder. Of the others,
                // a file gone from its folder is settled if the site has it and lost if not; one
                // still there is live but unsettled if the site has it, and simply waiting if not.
                if (held)
                    ++(live ? held_live : held_absent);
                else if (!left)
                    ++(live ? settled : lost);
                else
                    ++(live ? live_unsettled : waiting);
                // Names the two bad endings: lost, and published while still lying in its folder,
                // where a later run could post it again.
                if ((!held && !left && !live) || (!held && left && live))
                    bad.push_back(kind + " " + key);
            }
        }
    int dups = 0;
    std::map<std::string, int> dup_cause;
    for (const auto& [key, n] : count) {
        if (n < 2) continue;
        // A file published three times adds 2 duplicates here but 1 to its cause below, so the
        // causes count files and can add up to less.
        dups += n - 1;
        ++dup_cause[fault_at_record[key + "#1"]];
        bad.push_back("published " + std::to_string(n) + " times: " + key);
    }
    std::string kind_list;
    for (const auto& k : kinds) kind_list += (kind_list.empty() ? "" : ",") + k;
    std::printf(
        "soak: %d posts given (%s) over %d pages of %d accounts at QUINT_SPEED=%s, %d browsers "
        "at once, %d runs (%d killed), %.0f s\n",
        given, kind_list.c_str(), pages, accounts, std::getenv("QUINT_SPEED"), browsers, runs,
        killed_runs, wall);
    std::printf("injected (4 s each):");
    for (const auto& [k, n] : injected) std::printf(" %s %d", k.c_str(), n);
    std::printf("; kills:");
    for (const auto& [k, n] : kills) std::printf(" %s %d", k.c_str(), n);
    std::printf("\npublished by the site: %zu publications of %zu files\n", pub.size(),
                count.size());
    std::printf("duplicates (publications beyond a file's first): %d", dups);
    for (const auto& [cause, n] : dup_cause)
        std::printf(" (%d when the first was recorded during: %s)", n, cause.c_str());
    std::printf("\nlost (gone from its folder, never published): %d\n", lost);
    // Each published file falls into exactly one of settled, held or live but unsettled, so the
    // sum holds exactly when the last number is 0.
    std::printf("published %d = settled %d + held %d%s; %d live but neither settled nor held\n",
                published, settled, held_live,
                published == settled + held_live ? " (holds)" : " (DOES NOT HOLD)", live_unsettled);
    std::printf(
        "settled on the Page: %d rows (\"confirmed on the Page\"), of %d success rows\n"
        "held for the user: %d files (%d live on the site, %d not) = %.1f %% of %d\n"
        "given back: %d rows (\"not on the Page after\"); unconfirmed rows: %d; waiting in "
        "their folders: %d; unreadable history rows: %zu\n",
        on_page_rows, success_rows, held_live + held_absent, held_live, held_absent,
        100.0 * (held_live + held_absent) / std::max(1, given), given, back_rows, unconfirmed_rows,
        waiting, unreadable);
    std::printf("held for the user by kind:");
    for (const auto& [kind, n] : held_by_kind) std::printf(" %s %d", kind.c_str(), n);
    std::printf("\n");
    std::printf("from the site's record to the row that settled it, by kind:");
    for (auto& [kind, list] : lags) {
        // Sorted by time, so the middle entry is the median and the last the slowest; of four
        // entries the third is taken. A kind is in the map only once it has a lag, so no list is
        // empty.
        std::sort(list.begin(), list.end(),
                  [](const Lag& a, const Lag& b) { return a.seconds < b.seconds; });
        std::printf(" %s median %lld s, slowest %lld s (%s);", kind.c_str(),
                    list[list.size() / 2].seconds, list.back().seconds, list.back().what.c_str());
    }
    std::printf("\n");
    // Prints the first 20 at most; the counts above cover them all.
    for (std::size_t i = 0; i < bad.size() && i < 20; ++i) std::printf("  ! %s\n", bad[i].c_str());
    std::printf("the run's log: %s (post_history.csv and config.json in %s)\n", log_file.c_str(),
                data.c_str());
    site.stop();
    // With an error code a removal that fails does not throw, so the exit status still tells how
    // the soak went. The log, history and config stay for reading.
    std::error_code ec;
    fs::remove_all(root / "media", ec);
    fs::remove_all(data / "profiles", ec);
    fs::remove(clip, ec);
    fs::remove(photo, ec);
    // Files still waiting or held for the user do not fail the soak; duplicates, losses and
    // published files left unsettled do.
    return dups == 0 && lost == 0 && live_unsettled == 0 ? 0 : 1;
}
