#include "bridge/show_view.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/command.hpp"
#include "platform/desktop.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"

namespace bridge {

namespace {

constexpr std::array<const char*, 6> VIEWS = {"editor",   "dashboard", "queue",
                                              "calendar", "history",   "settings"};
}  // namespace

bool is_view_name(const std::string& view) {
    return std::find(VIEWS.begin(), VIEWS.end(), view) != VIEWS.end();
}

platform::NotifyClick history_click(const ApiOptions& opts) {
    if (!opts.show_history_command.empty()) return {"Open History", opts.show_history_command};
    std::filesystem::path program = platform::executable_path();
#ifdef _WIN32
    // The windowless runner beside the program (the installer puts it there) starts it
    // without a console window flashing up for the moment the click is handed over.
    const auto runner = platform::executable_dir() / "quintvale-run.exe";
    if (std::error_code ec; std::filesystem::is_regular_file(runner, ec)) program = runner;
#endif
    return {"Open History", {platform::path_text(program), "--view", "history"}};
}

}  // namespace bridge
