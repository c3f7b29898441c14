#include <cstdio>
#include <cstdlib>

#include "bridge/api.hpp"
#include "bridge/cli.hpp"
#include "bridge/window.hpp"

int main(int argc, char** argv) {
    int rc = bridge::run_cli(argc, argv);
    if (rc >= 0) return rc;
    // Never destroyed: when the window closes, tasks that did not end within the grace
    // period end with the process instead of being waited for.
    auto* api = new bridge::Api();
    int code = bridge::run_window(*api);
    std::fflush(nullptr);
    std::_Exit(code);
}
