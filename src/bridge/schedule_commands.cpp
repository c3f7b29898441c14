#include "bridge/schedule_commands.hpp"

#include <stdexcept>
#include <vector>

#include "bridge/daily_time.hpp"

namespace bridge {

namespace {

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

// The refusal when the program put no system half in (this Api serves no window).
Json no_schedule(const char* what) {
    return Json{{"ok", false},
                {"reason", std::string("The schedule could not be ") + what +
                               ": this process has no access to the system's timers."}};
}

}  // namespace

Json ScheduleCommands::schedule_show() {
    try {
        const ScheduleOps& ops = ctx_.opts.schedule;
        if (!ops.show) return no_schedule("read");
        std::string text = ops.show();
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
        if (!ops.install) return no_schedule("installed");
        std::string text = ops.install(parsed);
        return Json{{"ok", true}, {"text", text}, {"times", time_list(parsed)}};
    } catch (const std::exception& e) {
        return Json{{"ok", false},
                    {"reason", std::string("The schedule was not installed: ") + e.what()}};
    }
}

Json ScheduleCommands::schedule_remove() {
    try {
        const ScheduleOps& ops = ctx_.opts.schedule;
        if (!ops.remove) return no_schedule("removed");
        std::string text = ops.remove();
        const bool removed = !text.empty();
        if (!removed && text.empty()) text = "No schedule was installed.\n";
        return Json{{"ok", true}, {"removed", removed}, {"text", text}};
    } catch (const std::exception& e) {
        return Json{{"ok", false},
                    {"reason", std::string("The schedule was not removed: ") + e.what()}};
    }
}

}  // namespace bridge
