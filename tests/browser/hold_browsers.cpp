// Opens one off-screen browser per profile folder named on the command line, says
// "ready" and waits to be killed.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <vector>

#include "browser/cdp/browser.hpp"
#include "browser/launch.hpp"

int main(int argc, char** argv) {
    std::vector<std::unique_ptr<cdp::Browser>> open;
    for (int i = 1; i < argc; ++i) {
        cdp::LaunchOptions opts;
        opts.user_data_dir = argv[i];
        opts.args = browser::OFFSCREEN();
        open.push_back(cdp::Browser::launch(opts));
        open.back()->first_tab();
    }
    std::cout << "ready" << std::endl;
    for (;;) pause();
}
