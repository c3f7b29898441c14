// What the posting, preview and calendar tests share: the moment their runs start, a
// pre-flight that blocks the files named "bad", and a data folder whose "media" folder
// page "P" of account "a" posts reels from.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "app/paths.hpp"
#include "media/preflight.hpp"
#include "support/test_support.hpp"

namespace engine_test {

// Monday 2026-03-09, 09:45 local time.
inline const app::LocalDateTime NOW{2026, 3, 9, 9, 45, 0};

// Blocks the files whose name holds "bad", as a reel far too long.
inline media::Verdict block_bad(const std::string&, const std::string& path) {
    media::Verdict v;
    if (std::filesystem::path(path).filename().string().find("bad") != std::string::npos) {
        v.level = media::Level::blocked;
        v.findings.push_back({media::Level::blocked, "reel is 94.2 s; reels are 3–90 s"});
    }
    return v;
}

class ReelFolderTest : public ::testing::Test {
  public:  // a table test may build one fixture per case
    void SetUp() override {
        app::set_data_dir(data.path());
        std::filesystem::create_directories(media);
    }
    // Page "P" (id "100") posting reels from `media` with no gap, and `extra` on top.
    app::Json page(app::Json extra = app::Json::object()) const {
        app::Json pg = {{"page_id", "100"},     {"name", "P"},
                        {"account_id", "a"},    {"account_name", "Acc"},
                        {"reel_enabled", true}, {"reel_folder", media.string()},
                        {"reel_gap", 0}};
        pg.update(extra);
        return pg;
    }

    testing_support::TempDir data;
    std::filesystem::path media = data / "media";
};

}  // namespace engine_test
