// quintvale-sandbox: runs the practice site until it is interrupted.
//   quintvale-sandbox [--port N] [--data DIR]
// --port: 0, the default, picks a free port. --data: the guided first run's folder (see
// first_run.hpp): prepared on first use, and given the site's record when the site stops.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/path_text.hpp"
#include "sandbox/first_run.hpp"
#include "sandbox/practice_site.hpp"

int main(int argc, char** argv) {
    int port = 0;
    std::string data;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg.starts_with("--port=")) {
            port = std::atoi(arg.c_str() + 7);
        } else if (arg == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else {
            std::cerr << "usage: quintvale-sandbox [--port N] [--data DIR]\n";
            return 2;
        }
    }
    // Block the stop signals before any thread starts, so that only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    sandbox::PracticeSite site;
    try {
        site.start(port);
    } catch (const std::exception& e) {
        std::cerr << "quintvale-sandbox: " << e.what() << "\n";
        return 1;
    }
    // scripts/with-sandbox reads the port from this first line.
    std::printf("quintvale-sandbox listening on %s (port %d)\n", site.origin().c_str(),
                site.port());
    std::printf(
        "  main site:      %s/\n  Business Suite: %s/latest/home\n"
        "  controls:       %s/__control/state\n"
        "  Drive:          %s/drive (a folder to try: "
        "https://drive.google.com/drive/folders/%s)\n"
        "  Graph API:      %s/graph/v21.0\n",
        site.origin().c_str(), site.business_origin().c_str(), site.origin().c_str(),
        site.origin().c_str(), sandbox::PracticeSite::DEMO_DRIVE_FOLDER, site.origin().c_str());
    std::fflush(stdout);
    const auto root = platform::u8path(data);
    if (!data.empty()) {
        try {
            if (sandbox::prepare_first_run(root, site))
                std::printf(
                    "Prepared the practice data folder: account %s (%s) logged in, its page "
                    "\"%s\" posts reels from %s\n",
                    sandbox::FIRST_RUN_USER_NAME, sandbox::FIRST_RUN_USER,
                    site.pages_of(sandbox::FIRST_RUN_USER)[0]["name"].get<std::string>().c_str(),
                    platform::path_text(root / sandbox::SAMPLE_FOLDER).c_str());
        } catch (const std::exception& e) {
            std::printf("Could not prepare the practice account (%s); log in by hand instead.\n",
                        e.what());
        }
        std::printf("What the app publishes: %s/__control/published\n", site.origin().c_str());
        // scripts/with-sandbox opens the app after this line.
        std::printf("quintvale-sandbox: data folder ready\n");
        std::fflush(stdout);
    }
    int sig = 0;
    sigwait(&stop_signals, &sig);
    if (!data.empty()) {
        try {
            auto file = sandbox::keep_record(root, site);
            std::printf("The practice site's record (%zu publications this time) is kept in %s\n",
                        site.published().size(), platform::path_text(file).c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quintvale-sandbox: cannot keep the record: %s\n", e.what());
        }
    }
    site.stop();
    return 0;
}
