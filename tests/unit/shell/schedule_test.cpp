// The Windows schedule's command lines (built for both systems; tests/windows also reads
// them back with the system's own parser).
#include "shell/schedule.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct TaskCase {
    const char* exe;
    shell::EnvList env;
    const char* command;
};

const TaskCase TASK_CASES[] = {
    {"C:\\Program Files\\Quintvale\\quintvale.exe",
     {},
     R"("C:\Program Files\Quintvale\quintvale.exe" run-once)"},
    {"C:\\Q\\quintvale.exe",
     {{"LOCALAPPDATA", "C:\\Users\\A B\\AppData\\Local"},
      {"QUINT_CHROME", "D:\\Chrome & \"Co\"\\chrome.exe"}},
     R"("C:\Q\quintvale.exe" --env "LOCALAPPDATA=C:\Users\A B\AppData\Local" --env "QUINT_CHROME=D:\Chrome & \"Co\"\chrome.exe" run-once)"},
    // A trailing backslash is doubled so that it does not escape the closing quote.
    {"C:\\Q\\quintvale.exe",
     {{"LOCALAPPDATA", "E:\\data dir\\"}},
     R"("C:\Q\quintvale.exe" --env "LOCALAPPDATA=E:\data dir\\" run-once)"},
    {"C:\\Users\\Jos\xc3\xa9\\quintvale.exe",
     {{"LOCALAPPDATA", "C:\\Users\\Jos\xc3\xa9\\AppData\\Local"}},
     "\"C:\\Users\\Jos\xc3\xa9\\quintvale.exe\" --env "
     "LOCALAPPDATA=C:\\Users\\Jos\xc3\xa9\\AppData\\Local run-once"},
};

TEST(TaskSchedule, CommandsQuoteEveryWord) {
    for (const auto& c : TASK_CASES) EXPECT_EQ(shell::task_command(c.exe, c.env), c.command);
}

TEST(TaskSchedule, RefusesWhatTheTaskSchedulerWouldChange) {
    const std::string exe = "C:\\Q\\quintvale.exe";
    const std::vector<std::pair<std::string, shell::EnvList>> refused{
        {"C:\\100% ready\\quintvale.exe", {}},
        {exe, {{"LOCALAPPDATA", "C:\\%USERNAME%\\x"}}},
        {exe, {{"QUINT_CHROME", "C:\\a\nb"}}},
        {exe, {{"QUINT_CHROME", "C:\\" + std::string(300, 'x')}}},
    };
    for (const auto& [e, env] : refused)
        EXPECT_THROW(shell::task_command(e, env), std::invalid_argument) << e;
}

// The limit counts characters as Windows does (UTF-16 code units), not UTF-8 bytes: Urdu
// letters are two bytes and one character each, an emoji four bytes and two units.
TEST(TaskSchedule, TheLengthLimitCountsCharactersAsWindowsDoes) {
    const std::string fixed = "\"C:\\Q\\quintvale.exe\" --env LOCALAPPDATA=C:\\ run-once";
    const std::string urdu = "\xd8\xb9";            // 1 unit, 2 bytes
    const std::string rocket = "\xf0\x9f\x9a\x80";  // 2 units, 4 bytes
    auto command_with = [&](const std::string& piece, std::size_t times) {
        std::string dir = "C:\\";
        for (std::size_t i = 0; i < times; ++i) dir += piece;
        return shell::task_command("C:\\Q\\quintvale.exe", {{"LOCALAPPDATA", dir}});
    };
    const std::size_t room = shell::TASK_COMMAND_MAX - fixed.size();
    // Exactly at the limit: 261 characters, far more bytes.
    EXPECT_EQ(command_with(urdu, room).size(), fixed.size() + 2 * room);
    EXPECT_THROW(command_with(urdu, room + 1), std::invalid_argument);
    EXPECT_NO_THROW(command_with(rocket, room / 2));
    EXPECT_THROW(command_with(rocket, room / 2 + 1), std::invalid_argument);
}

TEST(TaskSchedule, OneTaskPerTimeFoundAgainInTheList) {
    auto cmd = shell::task_command("C:\\Q\\quintvale.exe", {});
    EXPECT_EQ(
        shell::task_create_args({9, 5}, cmd),
        (std::vector<std::string>{"schtasks", "/Create", "/F", "/TN", "Quintvale run-once 09-05",
                                  "/SC", "DAILY", "/ST", "09:05", "/TR", cmd}));
    const std::string csv =
        "\"\\Quintvale run-once 09-05\",\"12/22/2026 9:05:00 AM\",\"Ready\"\r\n"
        "\"\\Other task\",\"N/A\",\"Ready\"\r\n"
        "\"\\Quintvale run-once 18-30\",\"12/22/2026 6:30:00 PM\",\"Ready\"\r\n"
        "\"\\Quintvale run-once 09-05\",\"12/22/2026 9:05:00 AM\",\"Ready\"\r\n"
        "\"\\Sub\\Quintvale run-once 07-00\",\"N/A\",\"Ready\"\r\n";
    EXPECT_EQ(shell::our_task_names(csv),
              (std::vector<std::string>{"Quintvale run-once 09-05", "Quintvale run-once 18-30"}));
}

}  // namespace
