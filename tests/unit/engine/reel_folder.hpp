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
#include "engine/engine.hpp"
#include "fake_poster.hpp"
#include "media/preflight.hpp"
#include "support/test_support.hpp"

namespace engine_test {

// Monday 2026-03-09, 09:45 local time.
inline const app::LocalDateTime NOW{2026, 3, 9, 9, 45, 0};

// Blocks the files whose name holds "bad", as a reel far too long.
inline media::Verdict block_bad(app::PostKind, const std::string& path) {
    media::Verdict v;
    if (std::filesystem::path(path).filename().string().find("bad") != std::string::npos) {
        v.level = media::Level::blocked;
        v.findings.push_back({media::Level::blocked, "reel is 94.2 s; reels are 3–90 s"});
    }
    return v;
}

// What an engine of these tests is made with: the fake clock, the scripted publisher, an
// accepting pre-flight, the network always up and the history file given.
inline engine::EngineDeps scripted_deps(app::FakeClock& clock, PosterScript& script,
                                        const std::filesystem::path& history, unsigned seed = 3) {
    engine::EngineDeps d;
    d.clock = &clock;
    d.online = [] { return true; };
    d.poster_factory = factory_for(script);
    d.preflight = accept_any_file;
    d.speed = 1.0;
    d.seed = seed;
    d.history_file = history;
    return d;
}

// The file names of the publisher's posts, in order ("-" for a text post).
inline std::vector<std::string> posted_names(const PosterScript& script) {
    std::vector<std::string> out;
    for (const auto& r : script.posts)
        out.push_back(r.video_path ? std::filesystem::path(*r.video_path).filename().string()
                                   : "-");
    return out;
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
