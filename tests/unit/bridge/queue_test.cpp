// open_folder: only the pages' media folders open, whatever path the window sends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "bridge/api.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::TempDir;
using testing_support::write_file;

namespace fs = std::filesystem;

// Asks for open_folder with many paths on a configuration whose one page has a reel folder, and
// records what reaches the opener instead of starting a file manager. Paths that resolve to the
// folder or to a file in it must open the folder itself; the others must be refused with a reason
// and never reach the opener.
TEST(OpenFolder, OpensOnlyAPagesMediaFolder) {
    TempDir dir;
    // Set before the Api is built, so that the user's own configuration directory plays no part.
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    const fs::path reels = dir / "media" / "reels";
    const fs::path other = dir / "media" / "private";
    write_file(reels / "a.mp4", "x");
    write_file(other / "b.mp4", "x");
    // The link sits beside the reel folder but leads to the private one.
    fs::create_symlink(other, dir / "media" / "link");
    // The stored folder ends in a slash and the resolved path does not, so comparing plain text
    // would miss the match.
    Json cfg = {{"pages", Json::array({{{"page_id", "1"},
                                        {"name", "One"},
                                        {"reel_enabled", true},
                                        {"reel_folder", reels.string() + "/"}}})}};
    write_file(dir / "data" / "config.json", cfg.dump());
    std::vector<std::string> opened;
    bridge::ApiOptions o;
    o.data_dir = dir / "data";
    o.opener = [&](const std::string& t) { opened.push_back(t); };
    bridge::Api api(std::move(o));
    auto open = [&](const std::string& p) {
        return api.call("open_folder", Json::array({p})).value;
    };

    // The temporary directory may itself lie behind a symbolic link, so the expected path is
    // resolved too.
    const std::string real = fs::canonical(reels).string();
    // The folder itself, a file in it and a detour that ends in it all open the folder.
    for (const std::string& p :
         {reels.string(), (reels / "a.mp4").string(), (reels / ".." / "reels" / ".").string()}) {
        Json r = open(p);
        EXPECT_EQ(r["ok"], true) << p << " " << r.dump();
        EXPECT_EQ(r["path"], real) << p;
    }
    EXPECT_EQ(opened, std::vector<std::string>(3, real));

    // Anything else is refused before the file manager is asked.
    opened.clear();
    for (const std::string& p :
         {other.string(), (other / "b.mp4").string(), (reels / ".." / "private").string(),
          (dir / "media" / "link").string(), (dir / "media").string(), std::string("/"),
          std::string(""), (reels / "missing").string()}) {
        Json r = open(p);
        EXPECT_EQ(r["ok"], false) << p;
        // A missing reason reads as empty here and fails the check.
        EXPECT_FALSE(r.value("reason", "").empty()) << p;
    }
    EXPECT_TRUE(opened.empty());
    unsetenv("XDG_CONFIG_HOME");
}
