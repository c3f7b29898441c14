/*
 * Runs the folder queue on real files in temporary folders: listing by extension, moving a posted
 * item to _uploaded with its companions, deleting, restoring from _failed and picking old uploads
 * to post again. Most tests create files, call one function and compare what is left on disk.
 * Where moving can fail, a FakeClock records the waits instead of sleeping, Logged collects the
 * messages, and subclasses of FileOps make chosen file operations fail.
 */
#include "media/folder_queue.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "media/file_ops.hpp"
#include "platform/path_text.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;
using Names = std::vector<std::string>;

namespace {

std::string text(const fs::path& p) {
    return platform::path_text(p);
}

// Callers pass nested names such as "_uploaded/old.mp4" without creating the folder first, so they
// rely on write_file to make missing parents.
void touch(const fs::path& p, const std::string& content = "x") {
    testing_support::write_file(p, content);
}

// The file names of a folder's listing result.
Names names_of(const std::vector<std::string>& paths) {
    // Keeps the order of the listing, which the tests compare along with the names.
    Names out;
    for (const auto& p : paths) out.push_back(platform::path_text(platform::u8path(p).filename()));
    return out;
}

// Every regular file under `dir`, as paths relative to it.
std::set<std::string> tree(const fs::path& dir) {
    // A set, because directory iteration has no fixed order. Folders are left out, so an emptied
    // _failed folder does not show, and generic_string gives forward slashes on every platform.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).generic_string());
    return out;
}

using testing_support::Logged;

// A file that another program holds open: every rename and copy fails as "in use".
class LockedFiles : public media::FileOps {
  public:
    // The default is far above the number of tries a move makes, so the file stays locked for a
    // whole test.
    int renames_failing = 1000;  // how many renames fail before one succeeds
    // Counts failed calls as well. It is mutable because the overridden operations are const.
    mutable int renames = 0;

    // With renames_failing at 2, calls 1 and 2 fail and call 3 does the real rename.
    std::error_code rename(const fs::path& from, const fs::path& to) const override {
        if (++renames <= renames_failing) return in_use_error();
        return FileOps::rename(from, to);
    }
    // Fails even after renames begin to work, so a move that succeeds here must have come from
    // rename and not from a copy.
    std::error_code copy_file(const fs::path&, const fs::path&) const override {
        return in_use_error();
    }
    // Recognises the very code that the two operations above return; the waits expected in the
    // tests differ between a file in use and other errors.
    bool in_use(const std::error_code& ec) const override { return ec == in_use_error(); }

    static std::error_code in_use_error() {
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
};

}  // namespace

TEST(FolderQueue, ListsMediaFilesOfTheFolderInNaturalOrder) {
    TempDir dir;
    for (const char* n :
         {"ep10.mp4", "ep2.mp4", "Ep3.mp4", "CLIP.MP4", "clip.mp4.uploaded", "clip.txt", "pic.png",
          "notes.doc", "_uploaded/old.mp4", "_failed/bad.mp4", "sub/deep.mp4", "клип 1.webm"})
        touch(dir.path() / platform::u8path(n));
    // A folder with a video extension: the name alone must not get it listed.
    fs::create_directory(dir / "folder.mp4");

    // Case is ignored and numbers count by value, so Ep3 falls between ep2 and ep10. Only the last
    // extension decides, which keeps clip.mp4.uploaded out, and files in subfolders are not
    // listed.
    EXPECT_EQ(names_of(media::pending_videos(text(dir.path()))),
              (Names{"CLIP.MP4", "ep2.mp4", "Ep3.mp4", "ep10.mp4", "клип 1.webm"}));
    EXPECT_EQ(names_of(media::pending_images(text(dir.path()))), (Names{"pic.png"}));
    EXPECT_EQ(media::pending_videos(text(dir.path())).front(), text(dir / "CLIP.MP4"))
        << "full paths";

    // Paths that cannot be listed give an empty result instead of an exception.
    EXPECT_TRUE(media::pending_media("").empty());
    EXPECT_TRUE(media::pending_media(text(dir / "missing")).empty());
    EXPECT_TRUE(media::pending_media(text(dir / "ep2.mp4")).empty()) << "a file is not a folder";
}

TEST(FolderQueue, StoryFolderHoldsVideosAndImages) {
    TempDir dir;
    for (const char* n : {"a.mp4", "a.jpg", "a.txt"}) touch(dir / n);
    EXPECT_EQ(names_of(media::pending_media(text(dir.path()))), (Names{"a.jpg", "a.mp4"}));
    // A story accepts both kinds of media, so its extensions give the same listing as
    // pending_media.
    EXPECT_EQ(names_of(media::_pending(text(dir.path()), media::exts_for_kind("story"))),
              (Names{"a.jpg", "a.mp4"}));
    EXPECT_EQ(media::exts_for_kind("image"), media::IMAGE_EXTS);
    EXPECT_EQ(media::exts_for_kind("reel"), media::VIDEO_EXTS);
    // A text post has no media file, so no extension belongs to it.
    EXPECT_TRUE(media::exts_for_kind("text").empty());
}

TEST(FolderQueue, StemsAndThumbnails) {
    // Only the last dot of the file name counts. A dot that starts the name, or one in a folder's
    // name, does not begin an extension.
    EXPECT_EQ(media::stem_of("/clips/ep2.final.mp4"), "/clips/ep2.final");
    EXPECT_EQ(media::stem_of("/clips/.hidden"), "/clips/.hidden");
    EXPECT_EQ(media::stem_of("/cl.ips/noext"), "/cl.ips/noext");

    TempDir dir;
    touch(dir / "v.mp4");
    EXPECT_FALSE(media::thumb_for(text(dir / "v.mp4")));
    touch(dir / "v.png");
    touch(dir / "v.jpeg");
    EXPECT_EQ(media::thumb_for(text(dir / "v.mp4")), text(dir / "v.jpeg"))
        << ".jpeg comes before .png";
    // With all three present .jpg wins, so the order of preference is .jpg, .jpeg, .png.
    touch(dir / "v.jpg");
    EXPECT_EQ(media::thumb_for(text(dir / "v.mp4")), text(dir / "v.jpg"));
}

TEST(FolderQueue, PostedItemMovesWithItsCompanions) {
    TempDir dir;
    for (const char* n : {"clip.mp4", "clip.jpg", "clip.txt", "other.mp4"}) touch(dir / n);
    // Takes the target name beforehand, with other content, so that the read below can tell which
    // file survived.
    touch(dir / "_uploaded/clip.mp4", "older copy");
    app::FakeClock clock;
    Logged log;

    EXPECT_TRUE(media::mark_uploaded(text(dir / "clip.mp4"), log.fn(), clock));
    EXPECT_EQ(tree(dir.path()),
              (std::set<std::string>{"other.mp4", "_uploaded/clip.mp4", "_uploaded/clip.jpg",
                                     "_uploaded/clip.txt"}));
    EXPECT_EQ(testing_support::read_file(dir / "_uploaded/clip.mp4"), "x")
        << "the posted file replaces the old one";
    EXPECT_TRUE(log.lines.empty());
    // The first attempt worked, so there was nothing to wait for.
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST(FolderQueue, CompanionsAreFoundByStemAcrossKinds) {
    TempDir dir;
    // Story: the image item is its own thumbnail; the caption file goes with the first post.
    for (const char* n : {"story/a.jpg", "story/a.mp4", "story/a.txt"}) touch(dir / n);
    // a.mp4 shares the stem but is a story item of its own, so it stays in the queue, now without
    // its caption file.
    EXPECT_TRUE(media::mark_uploaded(text(dir / "story/a.jpg"), {}));
    EXPECT_EQ(tree(dir / "story"),
              (std::set<std::string>{"a.mp4", "_uploaded/a.jpg", "_uploaded/a.txt"}));

    // Image: a.jpeg sorts first and takes a.jpg along as its thumbnail.
    for (const char* n : {"image/a.jpeg", "image/a.jpg"}) touch(dir / n);
    EXPECT_EQ(names_of(media::pending_images(text(dir / "image"))), (Names{"a.jpeg", "a.jpg"}));
    // Posting one image empties the queue: a.jpg was listed as an item too, but it leaves as the
    // thumbnail of a.jpeg.
    EXPECT_TRUE(media::mark_uploaded(text(dir / "image/a.jpeg"), {}));
    EXPECT_TRUE(media::pending_images(text(dir / "image")).empty());

    // A vanished item still sends its companions away.
    for (const char* n : {"gone/v.png", "gone/v.txt"}) touch(dir / n);
    // v.mp4 was never created. The call still reports success and moves the files that share its
    // stem.
    EXPECT_TRUE(media::mark_uploaded(text(dir / "gone/v.mp4"), {}));
    EXPECT_EQ(tree(dir / "gone"), (std::set<std::string>{"_uploaded/v.png", "_uploaded/v.txt"}));
}

TEST(FolderQueue, UnmovableItemGetsTheUploadedSuffixAfterFiveAttempts) {
    TempDir dir;
    touch(dir / "clip.mp4");
    // A plain file under this name stops both creating the folder and moving into it, while a
    // rename within the parent folder still works.
    touch(dir / "_uploaded", "a file where the folder should be");
    app::FakeClock clock;
    Logged log;

    // True means that the item is out of the queue, not that it reached _uploaded.
    EXPECT_TRUE(media::mark_uploaded(text(dir / "clip.mp4"), log.fn(), clock));
    EXPECT_EQ(tree(dir.path()), (std::set<std::string>{"_uploaded", "clip.mp4.uploaded"}));
    // The added suffix becomes the last extension, so the listing passes the file over and it is
    // not posted twice.
    EXPECT_TRUE(media::pending_videos(text(dir.path())).empty());
    // Renaming and copying into a non-folder fail outright: five attempts, 1 s after each.
    EXPECT_EQ(clock.sleeps(), (std::vector<app::Duration>(5, 1000ms)));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(log.lines[0].starts_with("  (could not create _uploaded folder: ")) << log.lines[0];
    EXPECT_TRUE(log.lines[1].starts_with(
        "  (move failed, renamed 'clip.mp4.uploaded' so it won't repost: "))
        << log.lines[1];
}

TEST(FolderQueue, FileHeldByAnotherProgramWaitsThenGivesUp) {
    TempDir dir;
    touch(dir / "clip.mp4");
    app::FakeClock clock;
    Logged log;
    LockedFiles locked;

    // With every rename and copy refused, even the suffix cannot be added. False tells the caller
    // that the item is still in the queue.
    EXPECT_FALSE(media::mark_uploaded(text(dir / "clip.mp4"), log.fn(), clock, locked));
    EXPECT_TRUE(fs::exists(dir / "clip.mp4"));
    // A file in use is given 1.5 s after each of the first four attempts and 1 s after the fifth,
    // 7 s in all.
    EXPECT_EQ(clock.sleeps(), (std::vector<app::Duration>{1500ms, 1500ms, 1500ms, 1500ms, 1000ms}));
    EXPECT_EQ(locked.renames, 6) << "five attempts and the rename in place";
    // Only the final failure is logged: unlike in the test before, nothing stands in the way of
    // creating _uploaded.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(
        log.lines[0].starts_with("  (could NOT move or rename clip.mp4 — may repost next run: "))
        << log.lines[0];

    // A lock that is released after two tries costs two waits.
    LockedFiles briefly;
    // Renames 1 and 2 fail and the third moves the file, which is still in place because the calls
    // above could not shift it.
    briefly.renames_failing = 2;
    app::FakeClock clock2;
    EXPECT_TRUE(
        media::_move_one(text(dir / "clip.mp4"), text(dir / "moved.mp4"), {}, clock2, briefly));
    EXPECT_EQ(clock2.sleeps(), (std::vector<app::Duration>{1500ms, 1500ms}));
    EXPECT_TRUE(fs::exists(dir / "moved.mp4"));
}

TEST(FolderQueue, DeleteRemovesItemAndCompanionsAndGoesOnAfterAFailure) {
    TempDir dir;
    for (const char* n : {"clip.mp4", "clip.png", "clip.txt", "other.mp4"}) touch(dir / n);
    // Refuses only the thumbnail and really removes everything else, so the result shows whether
    // one failure stops the rest.
    struct ThumbStuck : media::FileOps {
        std::error_code remove(const fs::path& p) const override {
            if (p.extension() == ".png") return std::make_error_code(std::errc::permission_denied);
            return FileOps::remove(p);
        }
    } stuck;
    Logged log;
    media::delete_item(text(dir / "clip.mp4"), log.fn(), stuck);
    EXPECT_EQ(tree(dir.path()), (std::set<std::string>{"clip.png", "other.mp4"}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("  (could not delete clip.png: ")) << log.lines[0];

    // The leftover picture is now deleted as an item itself, with the ordinary file operations.
    media::delete_item(text(dir / "clip.png"), log.fn());
    EXPECT_EQ(tree(dir.path()), (std::set<std::string>{"other.mp4"}));
}

TEST(FolderQueue, RestoreFailedBringsFilesBackByStem) {
    TempDir dir;
    const std::string folder = text(dir.path());
    EXPECT_EQ(media::restore_failed(folder, {}), 0) << "no _failed folder";
    EXPECT_EQ(media::restore_failed("", {}), 0);

    // Each file holds its own path as content, which later shows whether clip.mp4 is the restored
    // file or the one that was already there.
    for (const char* n : {"_failed/clip.mp4", "_failed/clip.jpg", "_failed/clip.txt",
                          "_failed/other.mov", "_failed/deeper/clip.mp4", "clip.mp4"})
        touch(dir / n, n);
    app::FakeClock clock;
    // Only the stem "clip" is asked for, so other.mov stays, and so does the file in the deeper
    // folder. The result is 2 although three files come back, so it is not a count of files moved.
    EXPECT_EQ(media::restore_failed(folder, {}, std::set<std::string>{"clip"}, clock), 2);
    EXPECT_EQ(tree(dir.path()),
              (std::set<std::string>{"clip.mp4", "clip.jpg", "clip.txt", "_failed/other.mov",
                                     "_failed/deeper/clip.mp4"}));
    EXPECT_EQ(testing_support::read_file(dir / "clip.mp4"), "_failed/clip.mp4")
        << "the restored file replaces";

    // Without a set of stems everything directly in _failed qualifies. Only other.mov is left
    // there, hence 1.
    EXPECT_EQ(media::restore_failed(folder, {}, std::nullopt, clock), 1);
    EXPECT_TRUE(fs::exists(dir / "other.mov"));
}

TEST(FolderQueue, RestoreThatCannotMoveLeavesTheFileInFailed) {
    TempDir dir;
    touch(dir / "_failed/clip.mp4");
    app::FakeClock clock;
    LockedFiles locked;
    Logged log;
    // A failed restore counts as 0 and must leave the name alone: with the .uploaded suffix the
    // file would no longer be found as media.
    EXPECT_EQ(media::restore_failed(text(dir.path()), log.fn(), std::nullopt, clock, locked), 0);
    EXPECT_EQ(tree(dir.path()), (std::set<std::string>{"_failed/clip.mp4"}))
        << "not renamed to .uploaded";
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("  (could not move clip.mp4: ")) << log.lines[0];
}

TEST(FolderQueue, AListingScopeListsEachFolderOnceWhileItLasts) {
    TempDir dir;
    touch(dir / "ep2.mp4");
    touch(dir / "Ep3.mp4");
    touch(dir / "cover.jpg");
    const std::string folder = text(dir.path());
    {
        // Listings are remembered for as long as this object lives, so the inner block sets how
        // long they may be out of date.
        media::ListingScope scope;
        EXPECT_EQ(names_of(media::pending_videos(folder)), (Names{"ep2.mp4", "Ep3.mp4"}));
        // Both changes come after the video listing but before the first pending_media call, so
        // only the latter can show them.
        touch(dir / "ep10.mp4");
        fs::remove(dir / "cover.jpg");
        // The same folder and extensions again: the first listing.
        EXPECT_EQ(names_of(media::pending_videos(folder)), (Names{"ep2.mp4", "Ep3.mp4"}));
        // Other extensions make this a separate listing, read from disk now: ep10.mp4 is there and
        // cover.jpg is gone.
        EXPECT_EQ(names_of(media::pending_media(folder)),
                  (Names{"ep2.mp4", "Ep3.mp4", "ep10.mp4"}));
        // Too late for both remembered listings. It first shows up after the scope has ended.
        touch(dir / "ep11.mp4");
        EXPECT_EQ(names_of(media::pending_media(folder)),
                  (Names{"ep2.mp4", "Ep3.mp4", "ep10.mp4"}));
        EXPECT_TRUE(media::pending_images(text(dir / "missing")).empty());
    }
    // Without a scope every call reads the disk.
    EXPECT_EQ(names_of(media::pending_videos(folder)),
              (Names{"ep2.mp4", "Ep3.mp4", "ep10.mp4", "ep11.mp4"}));
    EXPECT_TRUE(media::pending_images(folder).empty());
}

TEST(Evergreen, UploadedFilesOldEnoughComeBackLongestUnpostedFirst) {
    TempDir dir;
    const auto up = dir.path() / "_uploaded";
    std::filesystem::create_directories(up);
    for (auto n : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4", "note.txt", "f.jpg"})
        testing_support::write_file(up / n, "x");
    // Lies outside _uploaded, so it must neither be offered again nor count as an evergreen path.
    testing_support::write_file(dir.path() / "new.mp4", "x");
    const std::map<std::string, std::string> last = {
        {"a.mp4", "2026-03-01 09:00:00"},  // 8 days before now
        {"b.mp4", "2026-02-01 10:00:00"},  // the oldest post
        {"c.mp4", "2026-03-08 09:00:00"},  // yesterday: too recent
        {"d.mp4", "2026-03-02 09:44:00"},  // 7 days and a minute: old enough
        // e.mp4 has no post in the history: it counts as never posted
    };
    // Lists with a fixed "now" of 2026-03-09 09:45:00, so the ages in the table above do not
    // depend on the day the test runs.
    auto names = [&](int days) {
        Names out;
        for (const auto& p : media::evergreen_items(dir.path().string(), media::VIDEO_EXTS, last,
                                                    days, "2026-03-09 09:45:00")) {
            EXPECT_TRUE(media::is_evergreen_path(p)) << p;
            out.push_back(media::file_name(p));
        }
        return out;
    };
    // The limit is 2026-03-02 09:45:00, and d.mp4 was posted one minute before it. e.mp4, never
    // posted, leads, and the others follow from the oldest post to the newest.
    EXPECT_EQ(names(7), (Names{"e.mp4", "b.mp4", "a.mp4", "d.mp4"}));
    // c.mp4 is 24 hours and 45 minutes old, so a limit of one day lets it in, at the end as the
    // latest post.
    EXPECT_EQ(names(1), (Names{"e.mp4", "b.mp4", "a.mp4", "d.mp4", "c.mp4"}));
    // Even b.mp4 is only about 36 days old, which leaves the file without a post.
    EXPECT_EQ(names(60), (Names{"e.mp4"}));
    EXPECT_TRUE(names(0).empty()) << "0 days switches evergreen off";
    EXPECT_FALSE(media::is_evergreen_path((dir.path() / "new.mp4").string()));
    TempDir bare;
    EXPECT_TRUE(media::evergreen_items(bare.path().string(), media::VIDEO_EXTS, last, 7,
                                       "2026-03-09 09:45:00")
                    .empty())
        << "no _uploaded folder, nothing to post again";
}
