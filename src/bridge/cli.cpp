/*
 * Runs one bridge method from the command line, without the window. run_cli picks the method and
 * its JSON arguments; call_and_follow makes an Api, calls the method and polls until no task is
 * busy. Log lines go to standard output with the result after them, while the usage text goes to
 * standard error. The exit status is 0 for success, 1 for a failed call and 2 for a wrong command
 * line.
 */
#include "bridge/cli.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "bridge/api.hpp"

namespace bridge {

namespace {

std::atomic<bool> g_interrupted{false};

// Only sets the flag, since little else may be done in a signal handler; the polling loop sees it
// and calls stop().
void on_interrupt(int) {
    g_interrupted = true;
}

void print_lines(const Json& polled) {
    for (const auto& line : polled["lines"]) std::cout << line.get<std::string>() << "\n";
    std::cout.flush();
}

int usage() {
    std::cerr
        << "usage: quintvale                      open the window\n"
           "       quintvale call METHOD [ARG...]  run one bridge method; each ARG is JSON\n"
           "                                       (text that is not JSON counts as a string)\n"
           "       quintvale run-once              one posting run, then exit\n"
           "       quintvale preview [PAGE_ID]     what the next run would post, as JSON\n"
           "       quintvale --version\n";
    return 2;
}

// Runs one method, prints the log lines of the tasks it started until they end, then the
// result as the last line.
int call_and_follow(const std::string& method, const Json& args) {
    Api api;
    auto result = api.call(method, args);
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    bool stop_sent = false;
    for (;;) {
        if (g_interrupted && !stop_sent) {
            api.stop();
            stop_sent = true;
        }
        // Read before the poll: a task that ends in between still gets its last lines printed, on
        // this round or the next.
        bool idle = !api._busy() && !api._an_busy();
        print_lines(api.poll());
        if (idle) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Text that is not valid UTF-8 would make dump throw; the replace handler substitutes it.
    std::cout << result.value.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    return result.failed ? 1 : 0;
}

}  // namespace

int run_cli(int argc, char** argv) {
    if (argc < 2) return -1;
    std::string cmd = argv[1];
    if (cmd == "--version" || cmd == "version") {
        std::cout << APP_VERSION << std::endl;
        return 0;
    }
    if (cmd == "run-once") return call_and_follow("run_once", Json::array());
    if (cmd == "preview")
        return call_and_follow("preview", argc > 2 ? Json::array({argv[2]}) : Json::array());
    if (cmd == "call") {
        if (argc < 3) return usage();
        Json args = Json::array();
        for (int i = 3; i < argc; ++i) {
            // Parsed without exceptions: 5 becomes a number, while abc is discarded as JSON and
            // passed as the string "abc".
            Json v = Json::parse(argv[i], nullptr, false);
            args.push_back(v.is_discarded() ? Json(argv[i]) : v);
        }
        return call_and_follow(argv[2], args);
    }
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        usage();
        return 0;
    }
    return usage();
}

}  // namespace bridge
