#include <iostream>

#include "bridge/cli.hpp"

int main(int argc, char** argv) {
    int rc = bridge::run_cli(argc, argv);
    if (rc >= 0) return rc;
    std::cerr << "quintvale: the window is not available in this build yet; "
                 "use `quintvale call METHOD [ARG...]` or `quintvale run-once`.\n";
    return 2;
}
