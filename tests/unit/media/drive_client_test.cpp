#include "media/drive_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "drive_server.hpp"
#include "media/drive_pages.hpp"
#include "support/test_support.hpp"

using media::DriveClient;
using media::DriveEntry;
using media::DriveError;
using testing::ElementsAre;
using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Both ids keep to the id alphabet and are long enough, as the client throws on others.
const std::string ROOT = "1RootFolderAAAAAAAAAAAAAAAAAAAAA";
const std::string FILE_ID = "1BigFileAAAAAAAAAAAAAAAAAAAAAAAAA";

// The fixed seed gives the same bytes on each run. They cover zero bytes and line ends too, which
// would show up any handling of the content as text.
std::string random_bytes(std::size_t n) {
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Spaces around the link are ignored and a bare id is accepted. A resource key is checked
// separately from the id: "a%26b" stands for "a&b", which a key may not contain, so the key is
// dropped and the id kept. Percent-encoded dots and slashes are not decoded into an id.
TEST(DriveLinks, FolderIdsComeOnlyFromTheIdAlphabet) {
    struct Case {
        std::string link;
        std::optional<std::string> id;
        std::string key;
    };
    const std::string id = "1AbC_d-EfGhIjKlMnOpQrStUvWxYz0123";
    const std::vector<Case> cases = {
        {"https://drive.google.com/drive/folders/" + id + "?usp=sharing", id, ""},
        {"https://drive.google.com/drive/u/0/folders/" + id, id, ""},
        {"  https://drive.google.com/open?id=" + id + "  ", id, ""},
        {id, id, ""},
        {"https://drive.google.com/drive/folders/" + id + "?resourcekey=0-Ab_c", id, "0-Ab_c"},
        {"https://drive.google.com/drive/folders/" + id + "?resourcekey=a%26b", id, ""},
        {"https://drive.google.com/drive/folders/short", std::nullopt, ""},
        {"https://drive.google.com/drive/folders/%2E%2E%2Fetc%2Fpasswd", std::nullopt, ""},
        {"https://example.com/page", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        auto ref = media::parse_folder_link(c.link);
        ASSERT_EQ(ref.has_value(), c.id.has_value());
        if (!ref) continue;
        EXPECT_EQ(ref->id, *c.id);
        EXPECT_EQ(ref->resource_key, c.key);
    }
}

TEST(DrivePages, ReadsTheEmbeddedFolderView) {
    auto html = read_file(fs::path(QUINT_SOURCE_DIR) / "tests/fixtures/drive/folder_view.html");
    auto children = media::parse_folder_view(html);
    using K = media::FolderChild::Kind;
    ASSERT_EQ(children.size(), 3u);  // the header link and the native document are no children
    EXPECT_EQ(children[0].kind, K::file);
    EXPECT_EQ(children[0].id, "1FileOneAAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(children[0].name, "Tom & Jerry's  best.mp4");
    EXPECT_EQ(children[1].id, "0BOldFileBBBBBBBBBBBBBBBBBB");
    EXPECT_EQ(children[1].resource_key, "0-AbC_dE-f");
    EXPECT_EQ(children[1].name, "caf\xC3\xA9 .._x.mov");  // no path separator survives
    EXPECT_EQ(children[2].kind, K::folder);
    EXPECT_EQ(children[2].name, "Batch 2");
}

class DriveClientTest : public testing::Test {
  protected:
    DriveClientTest() : client(srv.options()) {}
    fs::path out() const { return tmp / "big.mp4"; }
    // The part's name depends on the file id as well as on the target, so the test asks the client
    // for it.
    fs::path part() const { return DriveClient::part_path(out(), FILE_ID); }

    TempDir tmp;
    // Must stay above `client`: members are built in this order, and the client's constructor
    // takes this server's options.
    drive_test::DriveServer srv;
    DriveClient client;
};

// The root holds a file, a sub-folder, a private folder and a keyed file; the sub-folder links
// back to the root. Each folder is asked for once, and the private one adds nothing and raises no
// error.
TEST_F(DriveClientTest, ListsSubFolderFilesOnceAndPrivateFoldersAsEmpty) {
    const std::string sub = "1SubFolderBBBBBBBBBBBBBBBBBBBBBB",
                      hidden = "1HiddenFolderCCCCCCCCCCCCCCCCCC";
    srv.site.add_folder(ROOT, "Reels");
    srv.site.add_file(ROOT, "1FileOneAAAAAAAAAAAAAAAA", "Tom & Jerry's.mp4", "one");
    srv.site.add_folder(sub, "batch <2>", ROOT);
    srv.site.add_file(sub, "1FileTwoAAAAAAAAAAAAAAAA", "../x.mp4", "two");
    srv.site.add_folder(ROOT, "Reels", sub);  // a shortcut back to the parent
    srv.site.add_folder(hidden, "Mine", ROOT, false);
    srv.site.add_file(ROOT, "1FileKeyAAAAAAAAAAAAAAAA", "keyed.mp4", "three", "0-key_A");

    auto entries = client.list_folder(srv.folder_link(ROOT));
    // A sub-folder's files appear at the place of the sub-folder, with its name in front.
    // Characters such as "<", ">" and "/" in the names turn into "_", so "../x.mp4" becomes
    // ".._x.mp4" and the remaining slash is the one between folder and file.
    EXPECT_THAT(entries, ElementsAre(DriveEntry{"1FileOneAAAAAAAAAAAAAAAA", "Tom & Jerry's.mp4"},
                                     DriveEntry{"1FileTwoAAAAAAAAAAAAAAAA", "batch _2_/.._x.mp4"},
                                     DriveEntry{"1FileKeyAAAAAAAAAAAAAAAA", "keyed.mp4"}));
    EXPECT_EQ(srv.site.listing_requests(),
              3);  // root, sub-folder, hidden; the cycle is not followed

    // The resource key seen in the listing travels with the download.
    EXPECT_TRUE(client.download("1FileKeyAAAAAAAAAAAAAAAA", tmp / "keyed.mp4"));
    EXPECT_EQ(read_file(tmp / "keyed.mp4"), "three");

    // A private folder is an empty list, but a server that cannot be reached throws, so callers
    // can tell the two apart.
    EXPECT_TRUE(client.list_folder(srv.folder_link(hidden)).empty());
    auto options = srv.options();
    options.origin = "http://127.0.0.1:1";  // nothing listens there
    EXPECT_THROW(DriveClient(options).list_folder(srv.folder_link(ROOT)), DriveError);
}

// The ids would climb out of a path or add a parameter to the query. They are refused before
// anything is sent, which the two zero counters show.
TEST_F(DriveClientTest, OutsideTextNeverReachesARequest) {
    EXPECT_THROW(client.list_folder("https://drive.google.com/drive/folders/bad id?x=1"),
                 DriveError);
    EXPECT_THROW(client.download("../../etc/passwd", out()), DriveError);
    EXPECT_THROW(client.download("1AAAAAAAAAAAAAAA&confirm=t", out()), DriveError);
    EXPECT_EQ(srv.site.listing_requests(), 0);
    EXPECT_EQ(srv.site.download_requests(), 0);
}

TEST_F(DriveClientTest, LargeFilesComeThroughTheConfirmationStep) {
    const std::string body = random_bytes(3000);
    srv.site.add_folder(ROOT, "Reels");
    srv.site.add_file(ROOT, FILE_ID, "big.mp4", body);
    srv.site.set("large_from", "1000");
    // The warning page may ask for confirmation by a GET form, a POST form or a plain link, and
    // the client has to follow each.
    for (std::string form : {"get", "post", "link"}) {
        SCOPED_TRACE(form);
        srv.site.reset_behaviour();
        // Set again because the reset clears it. The body's 3000 bytes are above this limit, so
        // the warning page appears.
        srv.site.set("large_from", "1000");
        srv.site.set("form", form);
        // Removes the previous round's file, so the comparison below sees this round's download.
        fs::remove(out());
        ASSERT_TRUE(client.download(FILE_ID, out()));
        EXPECT_EQ(read_file(out()), body);
        EXPECT_EQ(srv.site.download_requests(), 2);  // the warning page, then the file
        EXPECT_FALSE(fs::exists(part()));
    }
}

TEST_F(DriveClientTest, APageInsteadOfTheFileIsNoResult) {
    srv.site.add_folder(ROOT, "Reels");
    srv.site.add_file(ROOT, FILE_ID, "big.mp4", "video bytes");
    for (std::string status : {"200", "403"}) {
        SCOPED_TRACE(status);
        // Set in each round, since it is spent by one download; that is why the last call of the
        // test succeeds.
        srv.site.set("quota", "1");
        srv.site.set("quota_status", status);
        // False means that Drive answered with a page instead of the file; a broken transfer
        // throws DriveError instead. Neither the page nor a part of it may be left on disk.
        EXPECT_FALSE(client.download(FILE_ID, out()));
        EXPECT_FALSE(fs::exists(out()));
        EXPECT_FALSE(fs::exists(part()));
    }
    EXPECT_FALSE(client.download("1NoSuchFileAAAAAAAAAAAAA", out()));  // Drive's "not found" page
    EXPECT_TRUE(client.download(FILE_ID, out()));                      // the limit has passed
}

// The connection drops after 2000 of 5000 bytes, and the second call asks for "bytes=2000-". A
// server that ignores the range sends the file from the start, so the client must then drop the
// 2000 bytes it has; appending would give 7000.
TEST_F(DriveClientTest, AnInterruptedDownloadResumesFromItsByteOffset) {
    const std::string body = random_bytes(5000);
    srv.site.add_folder(ROOT, "Reels");
    srv.site.add_file(ROOT, FILE_ID, "big.mp4", body);
    for (bool ignore_range : {false, true}) {
        SCOPED_TRACE(ignore_range ? "server ignores Range" : "server honours Range");
        srv.site.reset_behaviour();
        srv.site.set("drop_after", "2000");
        srv.site.set("ignore_range", ignore_range ? "1" : "0");
        fs::remove(out());

        EXPECT_THROW(client.download(FILE_ID, out()), DriveError);
        // Nothing under the final name, and the part's name is no media file name.
        EXPECT_FALSE(fs::exists(out()));
        ASSERT_TRUE(fs::exists(part()));
        EXPECT_EQ(fs::file_size(part()), 2000u);
        EXPECT_TRUE(part().filename().string().ends_with(".part"));

        // The drop happens once, so this call runs to the end without another reset.
        ASSERT_TRUE(client.download(FILE_ID, out()));
        EXPECT_EQ(read_file(out()), body);
        EXPECT_FALSE(fs::exists(part()));
        // One entry: the first request had no part to continue and sent no range.
        EXPECT_THAT(srv.site.ranges_seen(), ElementsAre("bytes=2000-"));
    }
}

TEST(DriveHosts, EnvironmentPointsTheClientElsewhere) {
    drive_test::DriveServer srv;
    srv.site.add_folder(ROOT, "Reels");
    srv.site.add_file(ROOT, FILE_ID, "a.mp4", "bytes");
    {
        testing_support::EnvGuard unsealed("QUINT_SEALED", "0");
        EXPECT_EQ(media::drive_origin(), "https://drive.google.com");
        unsealed.set("QUINT_SEALED", "1");  // sealed, nothing off this machine is named
        EXPECT_EQ(media::drive_origin(), "http://127.0.0.1:9");
        EXPECT_EQ(media::DRIVE_DOWNLOAD_URL(), "http://127.0.0.1:9/download");
    }
    setenv("QUINT_DRIVE_ORIGIN", (srv.base() + "/").c_str(), 1);
    setenv("QUINT_DRIVE_DOWNLOAD_URL", (srv.base() + "/download").c_str(), 1);
    EXPECT_EQ(media::drive_origin(), srv.base());

    DriveClient client;
    auto entries = client.list_folder(srv.folder_link(ROOT));
    TempDir tmp;
    bool ok = !entries.empty() && client.download(entries[0].id, tmp / "a.mp4");
    unsetenv("QUINT_DRIVE_ORIGIN");
    unsetenv("QUINT_DRIVE_DOWNLOAD_URL");
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(tmp / "a.mp4"), "bytes");
}

}  // namespace
