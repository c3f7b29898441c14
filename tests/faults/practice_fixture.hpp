// What the real-run fault tests share: a folder of their own (removed at the end), the
// practice site in-process with the program's environment pointed at it, one account
// logged in once, and its first page's record with one kind's folder or titles file.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/config.hpp"
#include "app/paths.hpp"
#include "browser/launch.hpp"
#include "engine/history.hpp"
#include "sandbox/practice_site.hpp"
#include "sandbox/sample_media.hpp"

namespace faults {

namespace fs = std::filesystem;
using app::Json;

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Points this process and the programs it starts at `site`, with the data folder
// root/Quintvale (root/xdg for the rest).
inline void use_practice_site(const sandbox::PracticeSite& site, const fs::path& root) {
    setenv("LOCALAPPDATA", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    setenv("QUINT_WWW_ORIGIN", site.origin().c_str(), 1);
    setenv("QUINT_BUSINESS_ORIGIN", site.business_origin().c_str(), 1);
    setenv("QUINT_ONLINE_PROBES", ("127.0.0.1:" + std::to_string(site.port())).c_str(), 1);
    app::set_data_dir(root / "Quintvale");
}

struct PracticeRun {
    fs::path root, data;
    sandbox::PracticeSite site;
    std::string user = "100001", page_id;

    // `name` names the test's folder under the temporary folder ("qv-NAME-XXXXXX").
    explicit PracticeRun(const std::string& name) {
        std::string templ = (fs::temp_directory_path() / ("qv-" + name + "-XXXXXX")).string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        root = templ;
        data = root / "Quintvale";
        fs::create_directories(data);
        setenv("QUINT_SPEED", "0.02", 0);
        site.start(0);
        use_practice_site(site, root);
        {
            auto b = browser::_launch(user, browser::OFFSCREEN());
            b->first_tab()->navigate(site.origin() + "/__login?user=" + user + "&next=%2F");
            b->close();
        }
        page_id = site.pages_of(user)[0]["id"].get<std::string>();
    }
    ~PracticeRun() {
        site.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path profile() const { return data / "profiles" / user; }
    fs::path history() const { return data / "post_history.csv"; }

    // The page posting `kind` from root/kind (root/texts.txt for text), one post per file.
    Json page(const std::string& kind, int per_day) const {
        Json pg = {{"page_id", page_id},         {"name", "Fault Page"}, {"account_id", user},
                   {"account_name", "Ayesha"},   {"enabled", true},      {kind + "_enabled", true},
                   {kind + "_per_day", per_day}, {kind + "_gap", 0}};
        if (kind == "text")
            pg["text_titles_file"] = (root / "texts.txt").string();
        else
            pg[kind + "_folder"] = (root / kind).string();
        return pg;
    }
    void save(const Json& pages) const {
        app::save_config(Json{{"pages", pages},
                              {"accounts", Json::array()},
                              {"page_check", false},
                              {"concurrency", 1}},
                         data / "config.json");
    }
    // Adds a file of `kind` named `stem` (a line of the titles file for text); its name.
    std::string add(const std::string& kind, const std::string& stem) const {
        if (kind == "text") {
            std::ofstream(root / "texts.txt", std::ios::app) << stem << "\n";
            return stem;
        }
        fs::create_directories(root / kind);
        const bool photo = kind == "image" || kind == "story";
        const std::string name = stem + (photo ? ".png" : ".mp4");
        if (photo)
            sandbox::make_png(root / kind / name, 1080, 1350);
        else
            std::ofstream(root / kind / name, std::ios::binary) << sandbox::sample_clip_bytes();
        return name;
    }
    // Whether the history holds a row of `kind` for `file` ("(text post)" for text) with
    // that status and a reason that begins with `reason`.
    bool has_row(const std::string& kind, const std::string& file, const std::string& status,
                 const std::string& reason) const {
        for (const auto& r : engine::read_history_rows(history(), 100000)) {
            auto text = [&](const char* col) {
                return r[col].is_string() ? r[col].get<std::string>() : std::string();
            };
            if (text("kind") == kind && text("file") == file && text("status") == status &&
                text("reason").starts_with(reason))
                return true;
        }
        return false;
    }
    // Publications of the site for a file (a text post: by its caption).
    int published(const std::string& name) {
        int n = 0;
        for (const auto& p : site.published())
            n += p.value("file", "") == name || p.value("caption", "") == name;
        return n;
    }
};

}  // namespace faults
