/*
 * Prepares a practice data folder by logging in through a real browser, and later merges the
 * site's publications into a JSON record under the same root. The configuration is saved as the
 * last step of the preparation, so its presence marks a finished one: a throw earlier leaves it
 * absent and the next start tries again. The site must already be listening when the preparation
 * runs, because the browser is sent to its origin.
 */
#include "sandbox/first_run.hpp"

#include <fstream>
#include <sstream>

#include "app/config.hpp"
#include "app/paths.hpp"
#include "browser/launch.hpp"
#include "platform/path_text.hpp"
#include "sandbox/sample_media.hpp"

namespace sandbox {

namespace fs = std::filesystem;
using app::Json;

namespace {

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // test also catches a file that could not be opened.
    if (!out) throw std::runtime_error("cannot write " + platform::path_text(p));
}

}  // namespace

bool prepare_first_run(const fs::path& root, const PracticeSite& site) {
    const fs::path data = root / "Quintvale";
    if (fs::exists(data / "config.json")) return false;
    fs::create_directories(data);
    app::set_data_dir(data);

    // As after a login by hand in the account's own browser.
    auto browser = browser::_launch(FIRST_RUN_USER, browser::OFFSCREEN());
    browser->first_tab()->navigate(site.origin() + "/__login?user=" + FIRST_RUN_USER + "&next=%2F");
    bool logged_in = browser::_logged_in(*browser);
    // Closed before the result is judged, so that a login without a cookie does not skip the close
    // when it throws.
    browser->close();
    if (!logged_in) throw std::runtime_error("the practice login did not set its cookie");

    const fs::path media = root / SAMPLE_FOLDER;
    fs::create_directories(media);
    for (int i = 1; i <= 3; ++i)
        write_file(media / ("practice clip " + std::to_string(i) + ".mp4"), sample_clip_bytes());

    // at(0) throws for an account without pages, which stops the preparation before any
    // configuration is saved.
    Json page = site.pages_of(FIRST_RUN_USER).at(0);
    Json record = {{"page_id", page["id"]},
                   {"name", page["name"]},
                   {"token", "browser"},
                   {"account_id", FIRST_RUN_USER},
                   {"account_name", FIRST_RUN_USER_NAME},
                   {"enabled", true},
                   {"reel_enabled", true},
                   {"reel_folder", platform::path_text(media)},
                   {"reel_per_day", 2},
                   {"reel_mode", "immediate"},
                   {"reel_gap", 0},
                   {"reel_hashtag_mode", "custom"},
                   {"reel_hashtag_text", "#practice"}};
    Json cfg = {
        {"pages", Json::array({record})},
        {"accounts", Json::array({{{"id", FIRST_RUN_USER}, {"name", FIRST_RUN_USER_NAME}}})}};
    app::save_config(cfg, data / "config.json");
    return true;
}

fs::path keep_record(const fs::path& root, const PracticeSite& site) {
    const fs::path file = root / RECORD_FILE;
    Json all = Json::array();
    if (std::ifstream in(file, std::ios::binary); in) {
        std::stringstream ss;
        ss << in.rdbuf();
        // With exceptions off, broken text gives a discarded value, which is not an array; valid
        // JSON of another type takes the same way aside.
        Json earlier = Json::parse(ss.str(), nullptr, false);
        in.close();
        if (earlier.is_array()) {
            all = std::move(earlier);
        } else {
            // Never write over a record that cannot be read: keep it beside the new one.
            fs::path aside = file;
            aside += ".unreadable";
            fs::rename(file, aside);
        }
    }
    // The site's whole list is appended without looking for duplicates, so call this once per
    // session: 5 earlier entries and 2 new ones give 7, a second call 9.
    for (const auto& p : site.published()) all.push_back(p);
    fs::create_directories(root);
    // The full text goes to a neighbouring file and is then renamed over the record, so an
    // interrupted write leaves the earlier record in place.
    fs::path tmp = file;
    tmp += ".tmp";
    write_file(tmp, all.dump(2) + "\n");
    fs::rename(tmp, file);
    return file;
}

}  // namespace sandbox
