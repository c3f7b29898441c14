#include "app/paths.hpp"

#include <mutex>
#include <optional>

#include "platform/path_text.hpp"
#include "platform/system.hpp"

namespace app {

namespace {

std::mutex g_mu;  // guards g_dir
std::optional<std::filesystem::path> g_dir;

bool make_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return !ec && std::filesystem::is_directory(dir, ec);
}

// The data folder holds sessions, page tokens and the history: only its user may read it.
// A folder (or a file in it) left readable by others, by an older version or by a copy,
// is tightened here, at the first use in each run.
void make_data_dir_private(const std::filesystem::path& dir) {
    platform::make_private(dir);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        platform::make_private(it->path());
}

}  // namespace

std::filesystem::path APP_DIR() {
    return platform::executable_dir();
}

std::filesystem::path resolve_data_dir() {
    auto root = platform::user_data_root();
    for (const auto& dir : {root.empty() ? root : root / "Quintvale", APP_DIR() / "Quintvale"}) {
        if (dir.empty() || !make_dir(dir)) continue;
        make_data_dir_private(dir);
        return dir;
    }
    // The program's own folder is left as it is.
    return APP_DIR();
}

std::filesystem::path DATA_DIR() {
    std::lock_guard lock(g_mu);
    if (!g_dir) g_dir = resolve_data_dir();
    return *g_dir;
}

void set_data_dir(const std::filesystem::path& dir) {
    std::lock_guard lock(g_mu);
    if (make_dir(dir)) make_data_dir_private(dir);
    g_dir = dir;
}

std::filesystem::path CONFIG_FILE() {
    return DATA_DIR() / "config.json";
}
std::filesystem::path HISTORY_FILE() {
    return DATA_DIR() / "post_history.csv";
}
std::filesystem::path LOG_FILE() {
    return DATA_DIR() / "app.log";
}
std::filesystem::path ERROR_LOG() {
    return DATA_DIR() / "errors.log";
}

std::optional<std::filesystem::path> child_path(const std::filesystem::path& folder,
                                                std::string_view name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
        return std::nullopt;
    return folder / platform::u8path(name);
}

}  // namespace app
