#include "bridge/schedule_commands.hpp"

#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bridge/schedule.hpp"

namespace bridge {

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

std::vector<std::string> time_texts(const Json& times) {
    std::vector<std::string> out;
    auto split = [&](const std::string& text) {
        std::string word;
        for (char c : text + " ") {
            if (c == ' ' || c == ',' || c == ';' || c == '\t') {
                if (!word.empty()) out.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
    };
    if (times.is_string()) split(times.get<std::string>());
    if (times.is_array())
        for (const auto& t : times)
            if (t.is_string()) split(t.get<std::string>());
    return out;
}

}  // namespace

Json ScheduleCommands::schedule_show() {
    try {
        const ScheduleOps& ops = ctx_.opts.schedule;
        std::string text = ops.show ? ops.show() : printed([] { show_schedule(); });
        const bool installed = text.find("No schedule is installed") == std::string::npos;
        return Json{{"ok", true}, {"installed", installed}, {"text", text}};
    } catch (const std::exception& e) {
        return Json{{"ok", false},
                    {"reason", std::string("The schedule could not be read: ") + e.what()}};
    }
}

Json ScheduleCommands::schedule_install(const Json& times) {
    std::vector<DailyTime> parsed;
    try {
        const auto texts = time_texts(times);
        if (texts.empty())
            return Json{{"ok", false},
                        {"reason", "Give one or more times of day, such as 09:00 18:30."}};
        parsed = parse_times(texts);
    } catch (const std::invalid_argument& e) {
        return Json{{"ok", false}, {"reason", e.what()}};
    }
    try {
        const ScheduleOps& ops = ctx_.opts.schedule;
        std::string text =
            ops.install ? ops.install(parsed) : printed([&] { install_schedule(parsed); });
        return Json{{"ok", true}, {"text", text}, {"times", time_list(parsed)}};
    } catch (const std::exception& e) {
        return Json{{"ok", false},
                    {"reason", std::string("The schedule was not installed: ") + e.what()}};
    }
}

Json ScheduleCommands::schedule_remove() {
    try {
        const ScheduleOps& ops = ctx_.opts.schedule;
        bool removed = false;
        std::string text =
            ops.remove ? ops.remove() : printed([&] { removed = remove_schedule(); });
        if (ops.remove) removed = !text.empty();
        if (!removed && text.empty()) text = "No schedule was installed.\n";
        return Json{{"ok", true}, {"removed", removed}, {"text", text}};
    } catch (const std::exception& e) {
        return Json{{"ok", false},
                    {"reason", std::string("The schedule was not removed: ") + e.what()}};
    }
}

}  // namespace bridge
