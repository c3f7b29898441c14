// Commands of the queue view.
#include <filesystem>
#include <set>
#include <vector>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "bridge/api.hpp"
#include "engine/schedule.hpp"
#include "platform/platform.hpp"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// The folder a path names, resolved (a file stands for the folder holding it); empty when
// it names nothing that exists.
fs::path folder_of(const fs::path& p) {
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    if (ec) return {};
    if (fs::is_regular_file(real, ec)) real = real.parent_path();
    if (!fs::is_directory(real, ec)) return {};
    return real;
}

}  // namespace

Json Api::open_folder(const std::string& path) {
    if (path.empty()) return Json{{"ok", false}, {"reason", "No folder given."}};
    const fs::path wanted = folder_of(platform::u8path(path));
    if (wanted.empty())
        return Json{{"ok", false}, {"reason", "The folder " + path + " does not exist."}};
    // Only the media folders the pages post from (their own or their Drive cache): the
    // window must not be able to open any other place on the disk.
    // The media folders of every page are read in place under the lock (copying thousands
    // of pages would cost more than the check); looking at the disk happens outside it.
    const auto now = app::to_local(engine_->clock().now());
    std::vector<std::string> folders = cfg_.read([&](const Json& c) {
        std::vector<std::string> out;
        const Json* pages = app::field(c, "pages");
        if (!pages || !pages->is_array()) return out;
        for (const auto& pg : *pages) {
            for (auto k : app::MEDIA_KINDS) {
                std::string folder;
                try {
                    folder = engine::plan_kind(pg, std::string(k), now).folder;
                } catch (const std::exception&) {
                    folder = app::get_str(pg, std::string(k) + "_folder");
                }
                if (!folder.empty()) out.push_back(std::move(folder));
            }
        }
        return out;
    });
    bool known = false;
    for (const auto& folder : folders) {
        if (folder_of(platform::u8path(folder)) == wanted) {
            known = true;
            break;
        }
    }
    if (!known)
        return Json{{"ok", false},
                    {"reason", "Only a page's media folder can be opened from here."}};
    const std::string dir = platform::path_text(wanted);
    return open_folder_outside(dir);
}

}  // namespace bridge
