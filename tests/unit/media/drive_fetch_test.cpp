#include "media/drive_fetch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>

#include "app/catalog.hpp"
#include "drive_server.hpp"
#include "media/folder_queue.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

// The top-up's lines read as English in the English log, the limit reason inside them too.
void expect_english(const std::vector<std::string>& lines) {
    // Each line is translated first and then searched. The blanks around " ki " and " me " keep
    // the check to whole words, so "some files" does not trip it.
    for (const auto& line : lines)
        for (const char* word : {"nahi", "koshish", "chhod", "dobara", " ki ", " me "})
            EXPECT_EQ(app::translate(line, app::Language::en).find(word), std::string::npos)
                << line;
}

const std::string FOLDER = "1FolderRootAAAAAAAAAAAAAAAAAAAAAA";
// Compared with logged lines as a whole string, so the two leading blanks and the closing full
// stop count.
const std::string LIMIT_LINE =
    "  ⏸ Drive abhi limit laga raha hai — is folder ko chhod kar aage barh rahe hain "
    "(baqi files agle run me khud aa jayengi).";

// DriveFetch with its own routines opened to the tests.
struct OpenDriveFetch : media::DriveFetch {
    using DriveFetch::_download_one;
    using DriveFetch::_local_name;
    using DriveFetch::_sleep;
    using DriveFetch::DriveFetch;
};

// A page with a Drive link for the reel kind, its folder, the live configuration it
// belongs to, and a top-up over real HTTP with a fake clock.
struct World {
    World() : store(tmp / "config.json"), client(srv.options()), fetch(&client, clock, &store) {
        srv.site.add_folder(FOLDER, "Reels");
        // The reel link is wrapped in blanks on purpose: the reel tests pass only if the link is
        // trimmed before it is read. The three kinds share one folder, so a test can switch kind
        // without a new setup.
        pg = {{"page_id", "p1"},
              {"name", "Page One"},
              {"reel_drive", "  " + srv.folder_link(FOLDER) + " "},
              {"image_drive", srv.folder_link(FOLDER)},
              {"story_drive", srv.folder_link(FOLDER)}};
        // The store gets its own copy of the page. A test that later changes `pg` leaves the
        // stored page as it was, which is why remembered ids are checked in both places.
        store.update([&](Json& c) { c["pages"] = Json::array({pg}); });
    }

    // Adds Drive files named `names` to the folder; ids are "1id" + the index, padded.
    std::vector<std::string> add_drive_files(const std::vector<std::string>& names) {
        std::vector<std::string> ids;
        for (const auto& name : names) {
            // The first id is "1id10" followed by twenty x, 25 characters in all.
            std::string id = "1id" + std::to_string(next_id_++) + std::string(20, 'x');
            srv.site.add_file(FOLDER, id, name, "content of " + name);
            ids.push_back(id);
        }
        return ids;
    }

    int top_up(const std::string& kind, int need, app::StopFn stop = {}) {
        return fetch.ensure_available(
            pg, *app::parse_kind(kind), dest_str(), need,
            [this](std::string_view l) { lines.emplace_back(l); }, std::move(stop));
    }
    std::string dest_str() const { return (tmp / "reels").string(); }
    fs::path dest() const { return tmp / "reels"; }
    Json live_done(const std::string& kind) {
        return store.read(
            [&](const Json& c) { return c["pages"][0].value(kind + "_drive_done", Json()); });
    }
    std::vector<std::string> files_in_dest() const {
        std::vector<std::string> names;
        if (fs::exists(dest()))
            for (const auto& e : fs::directory_iterator(dest()))
                if (e.is_regular_file()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir tmp;
    drive_test::DriveServer srv;
    app::FakeClock clock;
    app::ConfigStore store;
    media::DriveClient client;
    OpenDriveFetch fetch;
    Json pg;
    std::vector<std::string> lines;
    // Starting at 10 keeps two digits in the ids of a test, so their sorted order is also the
    // order of creation. Tests that compare the sorted list of remembered ids with ids[0], ids[1]
    // rely on this.
    int next_id_ = 10;
};

TEST(DriveTopUp, EnoughWaitingFilesMeanNoRequestAtAll) {
    World w;
    w.add_drive_files({"a.mp4"});
    // Three waiting files meet a need of 3 exactly; "two.MOV" has to count in spite of its
    // capitals, or a request would be made.
    for (auto n : {"one.mp4", "two.MOV", "three.webm"}) write_file(w.dest() / n, "x");
    EXPECT_EQ(w.top_up("reel", 3), 0);
    EXPECT_EQ(w.srv.site.listing_requests(), 0);
    EXPECT_EQ(w.srv.site.download_requests(), 0);
    EXPECT_TRUE(w.lines.empty());
}

TEST(DriveTopUp, FetchesJustEnoughNewFilesInListingOrderAndRemembersThem) {
    World w;
    write_file(w.dest() / "local.mp4", "x");
    // Ids whose sorted order is not the listing order.
    w.srv.site.add_file(FOLDER, "1zzzzzzzzzzzzzzzzzzzzzzz", "e1.mp4", "first");
    w.srv.site.add_file(FOLDER, "1aaaaaaaaaaaaaaaaaaaaaaa", "e2.mp4", "second");
    w.add_drive_files({"e3.mp4", "e4.mp4", "e5.mp4"});

    // One file waits and three are needed, so 3 - 1 = 2 are fetched. In the summary the fetched
    // files already count as posted: 5 in Drive, 2 posted, 5 - 2 = 3 to go.
    EXPECT_EQ(w.top_up("reel", 3), 2);

    EXPECT_THAT(w.lines,
                ElementsAre("  Drive: downloading e1.mp4 ...", "  Drive: downloading e2.mp4 ...",
                            "  Drive: 2 new reel file(s) downloaded — 5 total in Drive, 2 posted, "
                            "3 still to post."));
    EXPECT_THAT(w.files_in_dest(), ElementsAre("e1.mp4", "e2.mp4", "local.mp4"));
    EXPECT_EQ(read_file(w.dest() / "e2.mp4"), "second");
    // The remembered ids are kept sorted, so the id of e2.mp4 stands first although e1.mp4 was
    // downloaded first.
    Json want = Json::array({"1aaaaaaaaaaaaaaaaaaaaaaa", "1zzzzzzzzzzzzzzzzzzzzzzz"});
    EXPECT_EQ(w.pg["reel_drive_done"], want);
    EXPECT_EQ(w.live_done("reel"), want);
    // One pause between the two downloads, none after the last one.
    EXPECT_EQ(w.clock.slept(), std::chrono::seconds(media::GAP_BETWEEN));

    // The remembered ids are never fetched again, even once the local copies are gone.
    fs::remove(w.dest() / "e1.mp4");
    // local.mp4 is left as the one waiting file, so a need of 2 asks for one more, and the first
    // id not yet remembered is that of e3.mp4.
    fs::remove(w.dest() / "e2.mp4");
    w.lines.clear();
    EXPECT_EQ(w.top_up("reel", 2), 1);
    EXPECT_EQ(w.lines.front(), "  Drive: downloading e3.mp4 ...");
    EXPECT_EQ(w.live_done("reel").size(), 3u);
}

TEST(DriveTopUp, TheEngineSeamWorksOnACopyAndWritesTheLivePage) {
    World w;
    auto ids = w.add_drive_files({"a.mp4", "b.mp4"});
    std::shared_ptr<media::DriveSource> client(&w.client, [](media::DriveSource*) {});
    media::TopUpFn top_up = media::drive_top_up(&w.store, w.clock, client);
    const Json copy = w.pg;

    EXPECT_EQ(top_up(copy, app::PostKind::reel, w.dest_str(), 1, {}, {}), 1);
    EXPECT_FALSE(copy.contains("reel_drive_done"));
    EXPECT_EQ(w.live_done("reel"), Json::array({ids[0]}));
    // A second run knows the first file from the live page it is handed.
    const Json fresh = w.store.read([](const Json& c) { return c["pages"][0]; });
    fs::remove(w.dest() / "a.mp4");
    EXPECT_EQ(top_up(fresh, app::PostKind::reel, w.dest_str(), 1, {}, {}), 1);
    EXPECT_EQ(w.live_done("reel"), Json::array({ids[0], ids[1]}));
}

TEST(DriveTopUp, NamesAlreadyInTheFolderOrUploadedAreSkippedInAnyLetterCase) {
    World w;
    write_file(w.dest() / "_uploaded" / "CLIP1.MP4", "old");
    write_file(w.dest() / "Clip2.mp4", "waiting");
    w.add_drive_files({"clip1.mp4", "clip2.MP4", "clip3.mp4"});

    // Clip2.mp4 is the one file waiting, so four more are wanted, but two of the three names are
    // taken. The file in _uploaded blocks its name without counting as waiting.
    EXPECT_EQ(w.top_up("reel", 5), 1);
    EXPECT_THAT(w.files_in_dest(), ElementsAre("Clip2.mp4", "clip3.mp4"));
    EXPECT_EQ(read_file(w.dest() / "_uploaded" / "CLIP1.MP4"), "old");
    // Files skipped by name appear in neither of the last two figures, so they do not add up to
    // the total of 3.
    EXPECT_EQ(
        w.lines.back(),
        "  Drive: 1 new reel file(s) downloaded — 3 total in Drive, 1 posted, 0 still to post.");
}

TEST(DriveTopUp, SummaryLinesWhenNothingOrOnlyOtherKindsCanBeFetched) {
    const std::string private_id = "1PrivateFolderBBBBBBBBBBBBBBB";
    struct Case {
        std::string label, kind;
        // Runs on a fresh World before the top-up and returns nothing; whatever it changes in `pg`
        // is part of the starting state.
        std::function<void(World&)> setup;  // may replace the kind's link
        int got;
        std::string last_line;
    };
    std::vector<Case> cases = {
        {"images only, reel", "reel",
         [](World& t) {
             t.add_drive_files({"a.jpg", "b.PNG"});
         },
         0, "  Drive: is folder me koi reel file nahi mili."},
        {"images only, story", "story",
         [](World& t) {
             // The same two images that give a reel run nothing are both fetched for a story,
             // which takes images as well as videos.
             t.add_drive_files({"a.jpg", "b.PNG"});
         },
         2,
         "  Drive: 2 new story file(s) downloaded — 2 total in Drive, 2 posted, 0 still to post."},
        {"all downloaded before", "reel",
         [](World& t) {
             // The ids of all three files are remembered, yet the line speaks of 2 videos, because
             // c.txt is not a reel file and is left out of the count.
             t.pg["reel_drive_done"] = t.add_drive_files({"a.mp4", "b.mp4", "c.txt"});
         },
         0,
         "  ✅ Drive: is folder ki SAARI 2 reel video(s) post ho chuki hain — ab is Drive folder me "
         "NAYI videos add karein (usi folder me daal do, app khud utha legi)."},
        {"private folder", "reel",
         [&](World& t) {
             t.srv.site.add_folder(private_id, "Mine", "", false);
             t.pg["reel_drive"] = t.srv.folder_link(private_id);
         },
         0, "  Drive: folder empty or not public (share as 'Anyone with link')."},
        {"not a folder link", "reel",
         [](World& t) { t.pg["reel_drive"] = "https://example.invalid/some/page"; }, 0,
         "  Drive: could not read folder (not a Drive folder link). Using local files only."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World t;
        c.setup(t);
        // Taken after the setup, so the comparison below sees just what the top-up itself changed.
        Json before = t.pg;
        EXPECT_EQ(t.top_up(c.kind, 2), c.got);
        ASSERT_FALSE(t.lines.empty());
        EXPECT_EQ(t.lines.back(), c.last_line);
        if (c.got == 0) {
            EXPECT_EQ(t.pg, before);  // nothing downloaded: the page stays as it was
        }
        expect_english(t.lines);
    }
}

TEST(DriveTopUp, TwoFilesFailingInARowEndTheTopUpAndASuccessResetsTheCount) {
    World w;
    auto ids = w.add_drive_files({"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4"});
    // The first, third and fourth files fail while the second succeeds. The failure of a.mp4 is
    // wiped out by b.mp4; c.mp4 and d.mp4 then fail in a row and end the run before e.mp4 is
    // tried.
    w.srv.site.set("quota_ids", ids[0] + "," + ids[2] + "," + ids[3]);

    EXPECT_EQ(w.top_up("reel", 5), 1);

    const std::string reason = "Google ne file ki jagah warning page bheja (limit)";
    // Index 0 holds the "downloading a.mp4" line, so the retry lines begin at 1. Each names the
    // attempt that comes after the wait, hence 2/4 first.
    EXPECT_EQ(w.lines[1],
              "    ⏳ a.mp4: abhi nahi mili (" + reason + "). 20s ruk kar dobara koshish (2/4)…");
    EXPECT_EQ(w.lines[2],
              "    ⏳ a.mp4: abhi nahi mili (" + reason + "). 60s ruk kar dobara koshish (3/4)…");
    EXPECT_EQ(w.lines[3],
              "    ⏳ a.mp4: abhi nahi mili (" + reason + "). 150s ruk kar dobara koshish (4/4)…");
    EXPECT_EQ(w.lines[4],
              "    ⛔ a.mp4: 4 koshishon ke baad bhi nahi mili — agle run me khud dobara try hogi.");
    EXPECT_EQ(w.lines[5], "  Drive: downloading b.mp4 ...");
    EXPECT_EQ(std::count(w.lines.begin(), w.lines.end(), LIMIT_LINE), 1);
    // The limit line comes just before the summary, which is still written when the run is cut
    // short.
    EXPECT_EQ(w.lines[w.lines.size() - 2], LIMIT_LINE);
    EXPECT_EQ(
        w.lines.back(),
        "  Drive: 1 new reel file(s) downloaded — 5 total in Drive, 1 posted, 4 still to post.");
    EXPECT_EQ(std::count(w.lines.begin(), w.lines.end(), "  Drive: downloading e.mp4 ..."), 0);
    expect_english(w.lines);

    // Four attempts for each failing file and one for b.mp4: 13 requests.
    EXPECT_EQ(w.srv.site.download_requests(), 4 + 1 + 4 + 4);
    // Four attempts have three waits between them, 20 + 60 + 150 = 230 s, so three failing files
    // cost 690 s. The single gap follows the successful download; a failed file adds none.
    EXPECT_EQ(w.clock.slept(), std::chrono::seconds(3 * (20 + 60 + 150) + media::GAP_BETWEEN));
    EXPECT_THAT(w.files_in_dest(), ElementsAre("b.mp4"));
    EXPECT_EQ(w.live_done("reel"), Json::array({ids[1]}));
}

TEST(DriveTopUp, StopDuringARetryWaitEndsTheDownloadAtOnce) {
    World w;
    auto ids = w.add_drive_files({"a.mp4"});
    w.srv.site.set("quota_ids", ids[0]);
    std::atomic<bool> stop{false};
    // The first failure costs a full 20 s wait. The flag is raised 30 s into the second wait, so a
    // third request would mean the wait was not broken off.
    w.clock.on_sleep([&](app::TimePoint) {
        if (w.clock.slept() >= std::chrono::seconds(20 + 30))
            stop = true;  // halfway through the 60 s wait
    });

    bool ok = w.fetch._download_one(
        ids[0], "a.mp4", (w.dest() / "a.mp4").string(),
        [&](std::string_view l) { w.lines.emplace_back(l); }, [&] { return stop.load(); });

    EXPECT_FALSE(ok);
    EXPECT_EQ(w.srv.site.download_requests(), 2);
    // The wait is slept in half-second steps, so one further step is allowed after the flag goes
    // up.
    EXPECT_LE(w.clock.slept(), std::chrono::milliseconds((20 + 30) * 1000 + 500));
    EXPECT_THAT(w.lines.back(), HasSubstr("60s ruk kar dobara koshish (3/4)"));
    EXPECT_FALSE(fs::exists(w.dest() / "a.mp4"));
}

TEST(DriveTopUp, SleepWaitsInHalfSecondStepsAndStopsEarly) {
    app::FakeClock clock;
    OpenDriveFetch fetch(nullptr, clock);
    EXPECT_TRUE(fetch._sleep(1.2, {}));
    EXPECT_THAT(clock.sleeps(),
                ElementsAre(std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                            std::chrono::milliseconds(200)));
    int checks = 0;
    EXPECT_FALSE(fetch._sleep(10, [&] { return ++checks > 2; }));
    EXPECT_EQ(clock.sleeps().size(), 3u + 2u);
}

TEST(DriveTopUp, ExtensionSetsAndExistingNames) {
    EXPECT_EQ(media::exts_for_kind(app::PostKind::reel),
              media::exts_for_kind(app::PostKind::video));
    EXPECT_EQ(media::exts_for_kind(app::PostKind::image).front(), ".jpg");
    EXPECT_EQ(media::exts_for_kind(app::PostKind::story).size(),
              media::exts_for_kind(app::PostKind::reel).size() +
                  media::exts_for_kind(app::PostKind::image).size());
    EXPECT_TRUE(media::exts_for_kind(app::PostKind::text).empty());

    TempDir tmp;
    write_file(tmp / "A.MP4", "x");
    write_file(tmp / "_uploaded" / "Old.Jpg", "x");
    write_file(tmp / "sub" / "deep.mp4", "x");
    EXPECT_EQ(media::_existing_names(tmp.path().string()),
              (std::set<std::string>{"a.mp4", "old.jpg"}));
    EXPECT_TRUE(media::_existing_names((tmp / "missing").string()).empty());
}

}  // namespace

TEST(DriveTopUp, OverLongNamesAreShortenedUniquelyAndALocalFailureIsNoDriveLimit) {
    World w;
    const std::string stem(300, 'n');
    w.add_drive_files({stem + "1.mp4", stem + "2.mp4"});
    EXPECT_EQ(w.top_up("reel", 2), 2);
    auto files = w.files_in_dest();
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        EXPECT_LE(f.size(), 200u);
        EXPECT_TRUE(f.ends_with(".mp4")) << f;
    }
    EXPECT_NE(files[0], files[1]);
    EXPECT_EQ(w.clock.slept(), std::chrono::seconds(media::GAP_BETWEEN)) << "no retry waits";
    EXPECT_EQ(std::count(w.lines.begin(), w.lines.end(), LIMIT_LINE), 0);
    EXPECT_EQ(w.top_up("reel", 4), 0) << "a later run finds them again under the same names";
    EXPECT_EQ(w.files_in_dest(), files);
    // A multi-byte name is cut between characters.
    std::string wide;
    for (int i = 0; i < 150; ++i) wide += "é";
    auto local = OpenDriveFetch::_local_name(wide + ".mp4", "1abc");
    EXPECT_LE(local.size(), 200u);
    EXPECT_TRUE(local.ends_with(".mp4")) << local;
    EXPECT_EQ(local.substr(0, 2), "é");

    // A file this machine cannot write (a folder stands where its download goes): skipped
    // at once with the whole error text, and never taken for a Drive limit.
    World ro;
    auto ids = ro.add_drive_files({"a.mp4", "b.mp4", "c.mp4"});
    for (std::size_t i = 0; i < ids.size(); ++i)
        fs::create_directories(
            media::DriveClient::part_path(ro.dest() / std::string(1, char('a' + i)).append(".mp4"),
                                          ids[i]) /
            "x");
    EXPECT_EQ(ro.top_up("reel", 3), 0);
    EXPECT_EQ(std::count(ro.lines.begin(), ro.lines.end(), LIMIT_LINE), 0);
    EXPECT_EQ(ro.clock.slept(), std::chrono::seconds(0));
    EXPECT_THAT(ro.lines[1],
                HasSubstr("    ⛔ a.mp4: cannot be saved in the folder (could not write "));
    EXPECT_THAT(ro.lines[1], HasSubstr(".part) — skipped."));
    EXPECT_EQ(std::count_if(ro.lines.begin(), ro.lines.end(),
                            [](const std::string& l) {
                                return l.find("cannot be saved") != std::string::npos;
                            }),
              3);
}
