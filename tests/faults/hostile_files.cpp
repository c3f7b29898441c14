// Hostile files on disk: a config.json with wrong types everywhere (and as a folder, nested
// deeply, not UTF-8), a history file with broken quoting and invalid UTF-8, a 50 MB titles
// file, and a folder of 100,000 files with awkward names. Every command that reads them must
// answer without a crash or a hang, and no file may be lost.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "app/clock.hpp"
#include "app/config.hpp"
#include "app/paths.hpp"
#include "bridge/api.hpp"
#include "engine/engine.hpp"
#include "media/drive_fetch.hpp"
#include "media/folder_queue.hpp"
#include "scripted_api.hpp"
#include "support/failures.hpp"
#include "support/test_support.hpp"
#include "unit/engine/fake_host.hpp"
#include "unit/engine/fake_poster.hpp"
#include "unit/media/drive_server.hpp"

namespace fs = std::filesystem;
using app::Json;
using testing_support::fail;
using testing_support::failures;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// An Api over `data` whose posting, browser and Drive steps are scripted.
std::unique_ptr<bridge::Api> make_api(const fs::path& data, engine_test::PosterScript& script,
                                      app::FakeClock& clock) {
    bridge::ApiOptions o = fault_tests::scripted_options(data, script, clock);
    // The media files in these tests hold one byte and are no real clips, so the preflight step is
    // swapped for one that takes whatever it is given. Both callers declare the script and the
    // clock before the Api, so the Api is gone before either of them is.
    o.engine_deps.preflight = engine_test::accept_any_file;
    return std::make_unique<bridge::Api>(std::move(o));
}

// Calls a method and waits for any task it starts (Stop after a while); false on a hang.
bool call_and_settle(bridge::Api& api, const std::string& method, const Json& args,
                     const std::string& label) {
    auto r = api.call(method, args);
    // Failing is an acceptable answer to hostile input, but only with a "reason" in the value; a
    // bare failure counts against the test.
    if (r.failed && !r.value.contains("reason"))
        fail(label + ": " + method + " failed without a reason");
    // Both slots are watched, because a call may start its task in either. With 5 ms per turn,
    // Stop is sent once after about one second (200 turns), and after about six seconds (1200
    // turns) the task counts as hung.
    for (int i = 0; api.posting_slot().busy() || api.aux_slot().busy(); ++i) {
        if (i == 200) api.runs().stop();
        if (i == 1200) {
            fail(label + ": " + method + " started a task that never ended");
            // The hang is already recorded by fail. The false only tells the caller that a task is
            // still running on this Api, so hostile_configs skips the remaining calls for that
            // document.
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// config.json files with wrong types everywhere, each loaded by a fresh Api and read by
// every read-only command, then run by play and run_once.
int hostile_configs(const fs::path& data) {
    const fs::path media = data / "media";
    fs::create_directories(media);
    write_file(media / "a.mp4", "x");
    // Dumping the path as JSON gives it quotes and escapes, so it can be spliced into the raw
    // strings below as a complete value.
    const std::string m = Json(media.string()).dump();
    // Each entry is a label and the exact text of config.json. The label "a folder" is also a
    // switch: the loop compares against it and builds a directory instead of writing the text, so
    // renaming it here means renaming it there. main prints the number of documents as a literal
    // 9.
    const std::vector<std::pair<std::string, std::string>> docs = {
        {"maps for lists",
         R"({"pages": {"1": {"page_id": "1"}}, "accounts": {"a1": {"name": "A"}}, "theme": 5,
             "concurrency": "many", "active_minutes": [], "rotate_ip": "yes",
             "show_browser": {}, "desktop_notify": 3, "auto_analytics": "x", "retry_max": "x",
             "retry_cycles": -7, "reliability": [1]})"},
        {"wrong pages and accounts",
         R"({"pages": [1, "x", null, [], true, {"page_id": 5, "name": [], "account_id": {},
             "enabled": "no", "reel_enabled": "true", "reel_folder": )" +
             m + R"(, "reel_per_day": "many", "reel_gap": -1, "reel_caption_mode": 4,
             "reel_titles_file": [], "reel_done": "x", "reel_times": 9, "reel_schedule": {},
             "text_enabled": 1, "text_titles_file": 9, "video_folder": {"a": 1}},
             {"page_id": "2", "name": "Two", "account_id": "a1", "reel_enabled": true,
             "reel_folder": )" +
             m + R"(, "reel_per_day": 1e999, "reel_gap": "soon", "reel_done": [1, null, {}],
             "story_enabled": true, "story_folder": null, "story_per_day": -3}],
             "accounts": [5, null, {"id": 7}, {"id": "a1", "name": null, "active": "no",
             "profile": 3}], "theme": null})"},
        {"scalars for collections", R"({"pages": "all", "accounts": 3, "analytics": "x"})"},
        {"a top-level list", "[1, 2, 3]"},
        {"a top-level text", R"("config")"},
        {"not UTF-8", "{\"pages\": [{\"page_id\": \"\xff\xfe\", \"name\": \"\xc3\"}]}"},
        {"empty", ""},
        {"nested deeply", std::string(200000, '[') + std::string(200000, ']')},
        {"a folder", ""},
    };
    // The reading commands come first, so they meet the document before play and run_once have had
    // a chance to act on it. get_state is asked again after the runs, and get_page gets its id
    // once as text and once as a number.
    const std::vector<std::pair<std::string, Json>> calls = {
        {"get_state", Json::array()},
        {"poll", Json::array()},
        {"get_page", Json::array({"1"})},
        {"get_page", Json::array({5})},
        {"preview", Json::array()},
        {"history", Json::array()},
        {"get_analytics", Json::array()},
        {"update_status", Json::array()},
        {"play", Json::array()},
        {"run_once", Json::array()},
        {"active", Json::array()},
        {"get_state", Json::array()},
        {"page_times", Json::array({Json::array({"1", "2"})})},
    };
    int tried = 0;
    for (const auto& [label, text] : docs) {
        std::error_code ec;
        // Whatever starts with "config.json" goes, not just the file itself, so nothing saved
        // beside it for the previous document can influence the next one. remove_all also copes
        // with an entry that is a folder.
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename().string().starts_with("config.json"))
                fs::remove_all(e.path(), ec);
        // The inner folder makes config.json a directory that is not empty, which a plain remove
        // or a rename over it cannot replace.
        if (label == "a folder")
            fs::create_directories(data / "config.json" / "inside");
        else
            write_file(data / "config.json", text);
        engine_test::PosterScript script;
        app::FakeClock clock;
        auto api = make_api(data, script, clock);
        for (const auto& [method, args] : calls) {
            ++tried;
            if (!call_and_settle(*api, method, args, label)) break;
        }
        // The Api is destroyed before the checks, so the configuration and the media folder are
        // read with no Api left over them.
        api.reset();
        // Whatever the document was, even a list, an empty file or a folder, loading it afterwards
        // has to yield an object.
        auto loaded = app::load_config(data / "config.json");
        if (!loaded.doc.is_object()) fail(label + ": config.json does not load afterwards");
        // The runs may post the clip, so it may sit in its folder or in "_uploaded". Any other
        // place, "_failed" included, is reported as lost.
        if (!fs::exists(media / "a.mp4") && !fs::exists(media / "_uploaded" / "a.mp4"))
            fail(label + ": a.mp4 was lost");
        // A run may have moved the clip, so the media folder is put back to one fresh a.mp4 and
        // each document starts from the same state.
        fs::remove_all(media / "_uploaded", ec);
        fs::remove_all(media / "_failed", ec);
        write_file(media / "a.mp4", "x");
    }
    // Counts calls rather than documents: 9 documents with 13 calls each give 117 when nothing
    // hangs.
    return tried;
}

// A history file with broken quoting, invalid UTF-8 and ragged rows, read by history and
// retry_failed; the failed file put aside beside it comes back to its folder.
int hostile_history(const fs::path& data) {
    const fs::path media = data / "media2";
    fs::create_directories(media / "_failed");
    // The clip starts out only in "_failed", so finding it in media2 at the end shows that a retry
    // brought it back.
    write_file(media / "_failed" / "ep1.mp4", "x");
    std::error_code ec;
    // The last document of hostile_configs leaves config.json as a folder, which could not be
    // opened for writing, so it has to go first.
    fs::remove_all(data / "config.json", ec);
    write_file(data / "config.json",
               Json{{"pages", Json::array({Json{{"page_id", "1"},
                                                {"name", "One"},
                                                {"account_id", "a1"},
                                                {"reel_folder", media.string()}}})},
                    {"accounts", Json::array({Json{{"id", "a1"}, {"name", "A"}}})}}
                   .dump());
    std::string h = "datetime,account,page,kind,file,scheduled_for,caption,status,reason\r\n";
    // The caption opens a quote that this line does not close. A reader that lets quoted fields
    // span lines carries the field on into the next row.
    h += "2026-03-09 10:00:00,A,One,reel,ep1.mp4,immediate,\"never closed,failed,x\r\n";
    // Taken by itself, this row has five fields instead of nine: the doubled quote after "ep"
    // stands for a literal quote, so the file field runs on over the commas and closes only at the
    // last quote of the line.
    h += "2026-03-09 10:01:00,A,One,reel,\"ep\"\"1.mp4,immediate,c,failed,\"\"\"\r\n";
    // Several kinds of broken UTF-8 in one row: bytes that occur in no valid text, a lead byte
    // without its continuation, an encoded surrogate, a four-byte sequence cut in half and a lone
    // continuation byte. The row still has nine fields.
    h += "\xff\xfe\xfd,\xc3,\xed\xa0\x80,reel,ep1.mp4,immediate,\xf0\x9f,failed,\x80\r\n";
    h += "only,three,fields\r\n";
    // One row of 300,001 empty fields, against the nine of the header.
    h += std::string(300000, ',') + "\r\n";
    // A quoted field that holds a line break and a literal quote, then a row of nothing but
    // commas.
    h += "\"\r\n\"\"\"\r\n,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n";
    // The one well-formed row that ties ep1.mp4 to page One as failed. It comes after all the
    // damage and without a line end, so a reader that gives up early or drops an unfinished last
    // line would not find it.
    h += "2026-03-09 10:02:00,A,One,reel,ep1.mp4,immediate,c,failed,x";  // no line end
    write_file(data / "post_history.csv", h);
    engine_test::PosterScript script;
    app::FakeClock clock;
    auto api = make_api(data, script, clock);
    int tried = 0;
    for (const auto& [method, args] :
         std::vector<std::pair<std::string, Json>>{{"history", Json::array()},
                                                   {"history", Json::array({3})},
                                                   {"history", Json::array({-1})},
                                                   {"retry_failed", Json::array({"today"})},
                                                   {"retry_failed", Json::array({"all"})},
                                                   {"page_times", Json::array({"1"})},
                                                   {"history", Json::array()}}) {
        ++tried;
        // The result is not needed here: a hang has already been recorded as a failure, and the
        // remaining calls are still tried.
        call_and_settle(*api, method, args, "history file");
    }
    api.reset();
    // Two different faults are told apart: the clip is in neither folder, so it is lost, or it is
    // still in "_failed", so the retries did not return it.
    if (!fs::exists(media / "ep1.mp4") && !fs::exists(media / "_failed" / "ep1.mp4"))
        fail("history file: ep1.mp4 was lost");
    else if (!fs::exists(media / "ep1.mp4"))
        fail("history file: retry_failed all did not bring ep1.mp4 back");
    return tried;
}

// A 50 MB titles file consumed by a posting run of text posts: two posts take the first
// two titles and every other line stays.
long long big_titles(const fs::path& data) {
    const fs::path titles = data / "titles.txt";
    std::string body;
    // The loop stops at the first line that reaches 50 MB and so overshoots by less than one line;
    // reserving 51 MB spares the string from growing by copies. The number in each title makes it
    // unique, so a wrong or repeated title shows up in the comparison.
    body.reserve(51 << 20);
    for (int i = 0; body.size() < (50u << 20); ++i)
        body += "Title number " + std::to_string(i) + " " + std::string(40, 't') + "\n";
    write_file(titles, body);
    engine_test::FakeHost host;
    host.set_config(Json{{"pages", Json::array({Json{{"page_id", "1"},
                                                     {"name", "T"},
                                                     {"account_id", "a"},
                                                     {"text_enabled", true},
                                                     {"text_titles_file", titles.string()},
                                                     {"text_per_day", 2},
                                                     {"text_gap", 0}}})},
                         {"accounts", Json::array()}});
    engine_test::PosterScript script;
    app::FakeClock clock;
    engine::EngineDeps d;
    d.clock = &clock;
    d.online = [] { return true; };
    d.poster_factory = engine_test::factory_for(script);
    d.preflight = engine_test::accept_any_file;
    d.speed = 1.0;
    // A history of its own keeps this run apart from the broken post_history.csv that
    // hostile_history left in the same data folder.
    d.history_file = data / "titles_history.csv";
    engine::Engine e(host, d);
    e.run_posting();
    // The expected titles are cut from the text in memory, which the run cannot touch. Title 0 has
    // 55 characters, so first is 55, the second title starts at 56, and second is 111; the length
    // 111 - 55 - 1 is again 55.
    const auto first = body.find('\n'), second = body.find('\n', first + 1);
    // The count is checked first, since the captions of posts 0 and 1 can only be read when both
    // exist.
    if (script.posts.size() != 2)
        fail("titles file: " + std::to_string(script.posts.size()) + " posts, not 2");
    else if (script.posts[0].caption != body.substr(0, first) ||
             script.posts[1].caption != body.substr(first + 1, second - first - 1))
        fail("titles file: the captions are not the first two titles");
    // Compared byte for byte, so a lost, reordered or rewritten line anywhere in the remaining
    // file is noticed, as is a used title that stayed.
    if (read_file(titles) != body.substr(second + 1))
        fail("titles file: the rest of the file did not stay as it was");
    return static_cast<long long>(body.size());
}

// 100,000 files with awkward names in one folder: the queue lists every video among them,
// and an awkward one leaves the queue into "_uploaded" whole.
int awkward_folder(const fs::path& root) {
    const fs::path dir = root / "awkward";
    fs::create_directories(dir);
    const std::vector<std::string> shapes = {
        "with spaces ",      "quote\"s'",     "new\nline",
        "bad\xff\xfe bytes", "-leading dash", "--",
        "tab\there",         "back\\slash",   "\xed\xa0\x80 surrogate",
        "$(x)`y`",           "*?[]",          " ",
        "\xc3 cut",          ".hidden",       "emoji \xf0\x9f\x8e\xac",
    };
    const std::vector<std::string> exts = {".mp4", ".MOV", ".jpg", ".txt", ""};
    std::set<std::string> videos;
    const int total = 100000;
    for (int i = 0; i < total; ++i) {
        std::string name = shapes[i % shapes.size()] + std::to_string(i);
        // Every 97th name is padded to 240 bytes. With an extension of up to four more it stays
        // under the 255 bytes that common Linux file systems allow.
        if (i % 97 == 0) name += std::string(240 - name.size(), 'L');
        // The extension changes only after a full round of the 15 shapes, so 75 files cover each
        // shape with each extension. A plain i % 5 would tie every shape to one extension, as 15
        // is a multiple of 5. For i = 17 the shape is number 2, the one with a line break, and the
        // extension is ".MOV".
        name += exts[(i / shapes.size()) % exts.size()];
        const std::string path = (dir / name).string();
        // O_EXCL turns an accidental duplicate name into a failure instead of quietly opening the
        // first file again, which would upset the counts below.
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0) {
            fail("could not create an awkward file: " + std::to_string(i));
            continue;
        }
        ::close(fd);
        // The expected set is built from the names alone, independently of the queue. With every
        // file created it holds 40,015 videos: 30 in each of 1,333 full rounds of 75, and the last
        // 25 files.
        const auto ext = fs::path(name).extension().string();
        if (ext == ".mp4" || ext == ".MOV") videos.insert(path);
    }
    std::vector<std::string> listed;
    try {
        listed = media::pending_videos(dir.string());
    } catch (const std::exception& e) {
        fail(std::string("the awkward folder could not be listed: ") + e.what());
    }
    // Comparing sets finds missing and foreign paths; comparing sizes finds a path listed twice,
    // which a set would hide.
    if (std::set<std::string>(listed.begin(), listed.end()) != videos ||
        listed.size() != videos.size())
        fail("the queue listed " + std::to_string(listed.size()) + " of " +
             std::to_string(videos.size()) + " videos");
    int moved = 0;
    for (const auto& p : listed) {
        const auto n = media::file_name(p);
        // Only names with a line break, a 0xFF byte or a leading dash are moved, and the loop ends
        // after 30 of them, since moving tens of thousands would add time but no new case.
        if (n.find('\n') == std::string::npos && n.find('\xff') == std::string::npos &&
            !n.starts_with("-"))
            continue;
        if (!media::mark_uploaded(p, [](std::string_view) {}))
            fail("an awkward file did not leave the queue: " + n);
        else if (!fs::exists(dir / "_uploaded" / n))
            fail("an awkward file was lost on its way to _uploaded: " + n);
        if (++moved == 30) break;
    }
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++left;
    // The files that moved are gone from this level, and "_uploaded" itself adds one entry:
    // 100,000 - 30 + 1 = 99,971.
    if (left != static_cast<std::size_t>(total) - moved + 1)
        fail("files missing after the moves: " + std::to_string(left) + " entries");
    return total;
}

// A Drive folder listing hostile names (leaving the folder, absolute, empty, control bytes,
// invalid UTF-8, over-long, the same name twice): the top-up writes only directly inside
// its folder, and every file it reports lands there.
int hostile_drive(const fs::path& root) {
    const std::string folder = "1HostileFolderAAAAAAAAAAAAAAAAAA";
    drive_test::DriveServer srv;
    srv.site.add_folder(folder, "Hostile");
    // The repeated names test collisions: two identical ones, one that differs only in case, and
    // two of 404 bytes that are too long for a file name on common file systems and become equal
    // if cut to the same length.
    const std::vector<std::string> names = {"../../escape.mp4",
                                            (root / "absolute.mp4").string(),
                                            "a/b/c.mp4",
                                            "..",
                                            ".",
                                            ".mp4",
                                            "",
                                            "new\nline.mp4",
                                            "nul\x01\x02.mp4",
                                            "\xff\xfe bad.mp4",
                                            "\xed\xa0\x80.mp4",
                                            std::string(400, 'n') + ".mp4",
                                            std::string(400, 'n') + ".mp4",
                                            "same.mp4",
                                            "same.mp4",
                                            "SAME.MP4",
                                            "..\\..\\win.mp4",
                                            "-rf.mp4",
                                            "<script>x</script>.mp4",
                                            "%2e%2e%2fx.mp4",
                                            "con.mp4",
                                            " spaced .mp4"};
    // The index gives every entry its own id and content, so files that share a name are still
    // separate files to the server.
    for (std::size_t i = 0; i < names.size(); ++i)
        srv.site.add_file(folder, "1hostile" + std::to_string(i) + std::string(20, 'x'), names[i],
                          "content " + std::to_string(i));
    // The target lies two levels below root, so "../../escape.mp4" taken literally would land in
    // root itself, where the check near the end looks.
    const fs::path base = root / "drive";
    const fs::path dest = base / "reels";
    fs::create_directories(dest);
    app::FakeClock clock;
    app::ConfigStore store(base / "config.json");
    media::DriveClient client(srv.options());
    media::DriveFetch fetch(&client, clock, &store);
    Json pg = {{"page_id", "p1"}, {"name", "P"}, {"reel_drive", srv.folder_link(folder)}};
    store.update([&](Json& c) { c["pages"] = Json::array({pg}); });
    int got = 0;
    try {
        got = fetch.ensure_available(pg, "reel", dest.string(), static_cast<int>(names.size()),
                                     [](std::string_view) {}, {});
    } catch (const std::exception& e) {
        // An exception leaves got at 0, and the checks below still run, so files written before
        // the throw are examined too.
        fail(std::string("hostile Drive listing: the top-up threw: ") + e.what());
    }
    int in_dest = 0;
    for (const auto& e : fs::recursive_directory_iterator(base)) {
        if (e.path() == dest || e.path() == base / "config.json" ||
            e.path().filename().string().starts_with("config.json"))
            continue;
        // A folder inside the target also fails: "a/b/c.mp4" must not create "a", even though that
        // would be directly below dest.
        if (e.path().parent_path() != dest || !e.is_regular_file())
            fail("hostile Drive listing wrote outside its folder: " + e.path().string());
        else
            ++in_dest;
    }
    // The walk above covers only base, so the places that the climbing and absolute names point to
    // are looked up separately.
    for (const char* outside : {"escape.mp4", "win.mp4", "absolute.mp4"})
        if (fs::exists(root / outside) || fs::exists(root.parent_path() / outside))
            fail(std::string("hostile Drive listing escaped: ") + outside);
    // Fewer files than names is allowed, but at least one must arrive. If a second "same.mp4"
    // overwrote the first and both were reported, got would be larger than the number of files
    // found.
    if (got <= 0 || in_dest != got)
        fail("hostile Drive listing: " + std::to_string(got) + " reported, " +
             std::to_string(in_dest) + " in the folder");
    return static_cast<int>(names.size());
}

}  // namespace

int main() {
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path root =
        fs::temp_directory_path() / ("qv-hostile-files-" + std::to_string(getpid()));
    const fs::path data = root / "Quintvale";
    fs::create_directories(data);
    // The environment and the data folder are set before the first Api exists, so that settings
    // and data stay below root and not in the user's own folders.
    setenv("LOCALAPPDATA", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    app::set_data_dir(data);
    const int configs = hostile_configs(data);
    const int history = hostile_history(data);
    const long long titles = big_titles(data);
    const int files = awkward_folder(root);
    const int drive = hostile_drive(root);
    std::cout << "hostile-files: " << configs << " calls on 9 hostile config.json files, "
              << history << " on a broken history file, a " << (titles >> 20) << " MB titles file, "
              << files << " awkward file names, " << drive << " hostile Drive names; " << failures
              << " failed" << (failures ? "" : "; nothing crashed, hung or was lost") << std::endl;
    // With an error code remove_all does not throw, so trouble while tidying up cannot change the
    // result, which depends only on the shared failure count.
    std::error_code ec;
    fs::remove_all(root, ec);
    return failures ? 1 : 0;
}
