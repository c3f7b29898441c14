#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>

#include "shell/schedule.hpp"

namespace shell {

namespace {

// What `fn` prints on standard output (the system half of the schedule reports there, as
// the command line shows it). One capture at a time.
std::string printed(const std::function<void()>& fn) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    try {
        fn();
    } catch (...) {
        std::cout.rdbuf(old);
        throw;
    }
    std::cout.rdbuf(old);
    return out.str();
}

}  // namespace

bridge::ScheduleOps system_schedule_ops() {
    bridge::ScheduleOps ops;
    ops.install = [](const std::vector<DailyTime>& times) {
        return printed([&] { install_schedule(times); });
    };
    ops.show = [] { return printed([] { show_schedule(); }); };
    // Says nothing when there was no schedule to remove.
    ops.remove = [] { return printed([] { remove_schedule(); }); };
    return ops;
}

}  // namespace shell
