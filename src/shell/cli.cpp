#include "shell/cli.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "app/json_util.hpp"
#include "app/paths.hpp"
#include "bridge/api.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"
#include "shell/owner.hpp"
#include "shell/schedule.hpp"
#include "shell/view_cli.hpp"

namespace shell {

using app::APP_VERSION;
using bridge::Api;

namespace {

std::atomic<bool> g_interrupted{false};

void on_interrupt(int) {
    g_interrupted = true;
}

void print_lines(const Json& polled) {
    for (const auto& line : polled["lines"]) std::cout << line.get<std::string>() << "\n";
    std::cout.flush();
}

constexpr const char* HELP =
    "usage: quintvale                          open the window\n"
    "       quintvale call METHOD [ARG...]     run one bridge method; each ARG is JSON\n"
    "                                          (text that is not JSON counts as a string)\n"
    "       quintvale run-once                 one posting run, then exit\n"
    "       quintvale preview [PAGE_ID]        what the next run would post, as JSON\n"
    "       quintvale check-site [ACCOUNT_ID...]\n"
    "                                          walk each composer up to its last button\n"
    "                                          without publishing; exit 2 when one failed\n"
    "       quintvale schedule install HH:MM [HH:MM...]\n"
    "                                          run-once every day at these times\n"
    "       quintvale schedule show            the installed schedule\n"
    "       quintvale schedule remove          remove it\n"
    "       quintvale --view VIEW              the window on VIEW (history, settings, ...):\n"
    "                                          the open one brought forward, else a new one\n"
    "       quintvale --version                the version\n"
    "       quintvale --help                   this text\n"
    "       quintvale --env NAME=VALUE ...     (before any of these) set a variable first\n"
    "\n"
    "call, run-once and preview print the log lines of the work they start, then the\n"
    "result as one JSON line. When another Quintvale owns the data folder, they are run\n"
    "there and its lines are printed here.\n"
    "\n"
    "Exit status of call, run-once and preview: 0 when the call was accepted and nothing\n"
    "failed; 1 when it was refused or failed (\"ok\": false, wrong arguments) or the\n"
    "command line was wrong; 2 when a posting run it started ended with files not posted\n"
    "(failed or unconfirmed) or accounts or pages skipped for a failure.\n"
    "More: man quintvale (Linux), and README.md, installed with the program.\n";

// A command line that names no command: the usage on standard error.
int usage() {
    std::cerr << HELP;
    return 1;
}

// Runs one method here, prints the log lines of the tasks it started until they end, then
// the result as the last line.
int call_here(const std::string& method, const Json& args, DataFolderOwner* owner) {
    // Not destroyed: the process ends with this call (see Api::end_threads).
    auto& api = *new Api();
    if (owner) {
        try {
            owner->serve(api);
        } catch (const std::exception& e) {
            std::cerr << "quintvale: other calls cannot reach this one: " << e.what() << std::endl;
        }
    }
    const long runs_failed_before = api.runs().runs_failed();
    auto result = api.call(method, args);
    bool stop_sent = false;
    for (;;) {
        if (g_interrupted && !stop_sent) {
            api.runs().stop();
            stop_sent = true;
        }
        bool idle = !api.posting_slot().busy() && !api.aux_slot().busy();
        print_lines(api.poll());
        if (idle) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A run's notice goes out before the process ends (its retries are bounded).
    api.notices().wait_idle(std::chrono::minutes(3));
    print_lines(api.poll());
    // Calls forwarded to this process meanwhile end before the document is let go.
    if (owner) owner->stop_serving();
    print_lines(api.poll());
    if (auto outcome = api.posting_slot().take_outcome()) result.value = std::move(*outcome);
    std::cout << result_line(result.value) << std::endl;
    const bool run_failed = api.runs().runs_failed() > runs_failed_before;
    api.end_threads();
    return exit_status(result, run_failed);
}

// Runs the call in the process that owns the data folder: this one when no other process
// does (holding the folder's lock for the length of the call), else the owner, which
// answers as if the call ran here.
int call_and_follow(const std::string& method, const Json& args) {
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    auto dir = app::DATA_DIR();
    // An owner that is starting (its lock taken, its socket not yet made) or ending
    // (socket gone, lock not yet released) is waited for.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::unique_ptr<DataFolderOwner> owner;
        try {
            owner = DataFolderOwner::try_take(dir);
        } catch (const std::exception& e) {
            // Without the lock another process could save over this one's changes (or this
            // user may not own the folder at all): refused, not run unlocked.
            const std::string reason = lock_refusal(e.what());
            std::cerr << "quintvale: " << reason << std::endl;
            std::cout << result_line(Json{{"ok", false}, {"reason", reason}}) << std::endl;
            return 1;
        }
        if (owner) return call_here(method, args, owner.get());
        if (auto code = forward_call(dir, method, args, std::cout, g_interrupted)) return *code;
        if (std::chrono::steady_clock::now() > give_up || g_interrupted) {
            auto pid = owner_pid(dir);
            std::cerr << "quintvale: the process "
                      << (pid ? "(pid " + std::to_string(*pid) + ") " : std::string())
                      << "that owns " << platform::path_text(dir) << " does not answer"
                      << std::endl;
            std::cout
                << result_line(Json{
                       {"ok", false},
                       {"reason",
                        "Another Quintvale process holds the data folder and does not answer."}})
                << std::endl;
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int run_cli(std::vector<std::string> args) {
    // Leading `--env NAME=value` pairs set variables first (a scheduled task's command
    // carries the installing shell's data folder and browser this way).
    while (args.size() >= 2 && args[0] == "--env") {
        auto eq = args[1].find('=');
        if (eq == 0 || eq == std::string::npos) return usage();
        platform::set_env(args[1].substr(0, eq).c_str(), args[1].substr(eq + 1));
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return -1;
    const std::string cmd = args[0];
    if (cmd == "--version" || cmd == "version") {
        std::cout << APP_VERSION << std::endl;
        return 0;
    }
    if (cmd == "--view") return args.size() == 2 ? show_view_cli(args[1]) : usage();
    if (cmd == "schedule")
        return run_schedule(std::vector<std::string>(args.begin() + 1, args.end()));
    if (cmd == "run-once") return call_and_follow("run_once", Json::array());
    if (cmd == "check-site") {
        Json ids = Json::array();
        for (std::size_t i = 1; i < args.size(); ++i) ids.push_back(args[i]);
        return call_and_follow("check_site", Json::array({ids, true}));
    }
    if (cmd == "preview")
        return call_and_follow("preview", args.size() > 1 ? Json::array({args[1]}) : Json::array());
    if (cmd == "call") {
        if (args.size() < 2) return usage();
        Json call_args = Json::array();
        for (std::size_t i = 2; i < args.size(); ++i) {
            auto v = app::parse_outside_json(args[i]);
            if (v.error.find("nested deeper") != std::string::npos) {
                std::cout << result_line(Json{
                                 {"ok", false},
                                 {"reason", "argument " + std::to_string(i - 1) + " " + v.error}})
                          << std::endl;
                return 1;
            }
            call_args.push_back(v.error.empty() ? std::move(v.value) : Json(args[i]));
        }
        return call_and_follow(args[1], call_args);
    }
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::cout << HELP;
        return 0;
    }
    return usage();
}

}  // namespace shell
