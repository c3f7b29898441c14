// quintvale-sandbox: runs the practice site until it is interrupted.
//   quintvale-sandbox [--port N]     (0, the default, picks a free port)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sandbox/practice_site.hpp"

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg.starts_with("--port=")) {
            port = std::atoi(arg.c_str() + 7);
        } else {
            std::cerr << "usage: quintvale-sandbox [--port N]\n";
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
    int sig = 0;
    sigwait(&stop_signals, &sig);
    site.stop();
    return 0;
}
