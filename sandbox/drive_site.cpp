/*
 * Serves an in-memory tree of folders and files over HTTP in the shape of Google Drive's public
 * pages, with switches that make downloads fail in chosen ways. Folders and files are registered
 * first; add_drive_site() then binds the routes to handlers that look them up by id. A download
 * passes through the same gates in order: existence and resource key, quota page, confirmation of
 * large files, range, and finally a deliberate break of the connection. The handlers and the
 * public methods share the maps, switches, tokens and counters under one mutex, which isn't
 * recursive, so code that holds it must not call another public method.
 */
#include "drive_site.hpp"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "html.hpp"
#include "http_util.hpp"

namespace sandbox {

namespace {

// Takes the whole text or throws: an empty string, trailing characters, a leading "+" or a value
// too large for long long all end in std::invalid_argument. set() and parse_range() both catch
// exactly that type.
long long to_number(std::string_view v) {
    long long n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size())
        throw std::invalid_argument("not a number");
    return n;
}

std::string random_token() {
    static std::mt19937_64 rng{std::random_device{}()};
    // The generator is shared by the server threads and changes with each call, so it has its own
    // lock. download() calls this while it holds the site's mutex; nothing here takes that one, so
    // the two locks can't wait for each other.
    static std::mutex mu;
    std::lock_guard lock(mu);
    std::ostringstream s;
    s << std::hex << rng() << rng();
    return s.str();
}

// A Drive-looking id (33 characters of the id alphabet, starting with "1") made from a name.
std::string id_from_name(const std::string& folder_id, const std::string& name) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    std::string id = "1";
    // Folder and name are hashed together, so the same file name in two folders gets different
    // ids, while the same pair gives the same id again within one run of the program.
    std::size_t h = std::hash<std::string>{}(folder_id + "/" + name);
    while (id.size() < 33) {
        id += alphabet[h % 64];
        // A 64-bit hash holds only about 11 digits of base 64, fewer than the 32 needed. Mixing in
        // a new hash at each step, varied by the current length, keeps the later characters from
        // running out into a constant tail.
        h = h / 64 + std::hash<std::size_t>{}(h ^ id.size());
    }
    return id;
}

std::string quota_page() {
    return "<!DOCTYPE html><html><head><title>Google Drive - Quota exceeded</title></head><body>"
           "<div class=\"uc-main\"><div id=\"uc-text\">"
           "<p class=\"uc-error-caption\">Sorry, you can't view or download this file at this "
           "time.</p>"
           "<p class=\"uc-error-subcaption\">Too many users have viewed or downloaded this file "
           "recently. "
           "Please try accessing the file again later. If the file you are trying to access is "
           "particularly "
           "large or is shared with many people, it may take up to 24 hours to be able to view or "
           "download "
           "the file.</p></div></div></body></html>";
}

// Builds the confirmation page in one of three forms, each of which carries the token back to
// download() differently. "post" and "get" send it as "uuid" next to confirm=t, while "link" sends
// it as "confirm" itself. Any form other than "post" and "link" falls through to "get"; set() lets
// no fourth value in.
std::string warning_page(const std::string& form, const std::string& prefix, const std::string& id,
                         const std::string& name, const std::string& token, long long size) {
    std::string head =
        "<!DOCTYPE html><html><head><title>Google Drive - Virus scan warning</title></head><body>"
        "<div class=\"uc-main\"><div id=\"uc-text\"><p class=\"uc-warning-caption\">Google Drive "
        "can't scan "
        "this file for viruses.</p><p class=\"uc-warning-subcaption\"><span "
        "class=\"uc-name-size\"><a href=\"" +
        prefix + "/open?id=" + id + "\">" + html_escape(name) + "</a> (" + std::to_string(size) +
        " bytes)</span> is too large for Google to scan for viruses. Would you still like to "
        "download this "
        "file?</p>";
    std::string tail = "</div></div></body></html>";
    std::string submit =
        "<input type=\"submit\" id=\"uc-download-link\" class=\"goog-inline-block jfk-button\" "
        "value=\"Download anyway\"/>";
    // All parameters sit in the query of the action, so a client has to post to that address as it
    // stands. The "&amp;" has to be decoded to "&" first, as in any HTML attribute.
    if (form == "post") {
        return head +
               "<form id=\"download-form\" method=\"post\" "
               "action=\"" +
               prefix + "/uc?id=" + id + "&amp;export=download&amp;confirm=t&amp;uuid=" + token +
               "\">" + submit + "</form>" + tail;
    }
    if (form == "link") {
        return head + "<a id=\"uc-download-link\" href=\"" + prefix +
               "/uc?export=download&amp;confirm=" + token + "&amp;id=" + id +
               "\">Download anyway</a>" + tail;
    }
    // A browser that submits a GET form replaces the query of the action with the form's fields.
    // That is why id, export, confirm and uuid are hidden inputs here and not part of the address.
    return head + "<form id=\"download-form\" action=\"" + prefix + "/download\" method=\"get\">" +
           submit + "<input type=\"hidden\" name=\"id\" value=\"" + id +
           "\"><input type=\"hidden\" name=\"export\" value=\"download\"><input type=\"hidden\" "
           "name=\"confirm\" "
           "value=\"t\"><input type=\"hidden\" name=\"uuid\" value=\"" +
           token + "\"></form>" + tail;
}

std::string mime_of(const std::string& name) {
    std::string n = name;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of a UTF-8 name can be where char is signed. The result makes "CLIP.MP4" match
    // ".mp4".
    std::transform(n.begin(), n.end(), n.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (n.ends_with(".mp4") || n.ends_with(".m4v")) return "video/mp4";
    if (n.ends_with(".mov")) return "video/quicktime";
    if (n.ends_with(".webm")) return "video/webm";
    if (n.ends_with(".jpg") || n.ends_with(".jpeg")) return "image/jpeg";
    if (n.ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

// "bytes=N-" or "bytes=N-M" -> (N, M or -1); absent when not of that form.
std::optional<std::pair<long long, long long>> parse_range(const std::string& header) {
    if (!header.starts_with("bytes=")) return std::nullopt;
    std::string range = header.substr(6);
    auto dash = range.find('-');
    if (dash == std::string::npos || range.find(',') != std::string::npos) return std::nullopt;
    try {
        long long from = to_number(range.substr(0, dash));
        std::string to = range.substr(dash + 1);
        return std::pair{from, to.empty() ? -1LL : to_number(to)};
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace

DriveSite::DriveSite() = default;

void DriveSite::add_folder(const std::string& id, const std::string& name,
                           const std::string& parent, bool is_public) {
    std::lock_guard lock(mu_);
    Folder& f = folders_[id];  // a folder added again keeps its children
    f.id = id;
    f.name = name;
    f.is_public = is_public;
    // A parent that hasn't been added yet is created here by operator[] with an empty name; a
    // later add_folder() for it fills in the name and keeps this child.
    if (!parent.empty()) folders_[parent].children.emplace_back(true, id);
}

void DriveSite::add_file(const std::string& folder_id, const std::string& id,
                         const std::string& name, std::string content,
                         const std::string& resource_key) {
    std::lock_guard lock(mu_);
    files_[id] = File{id, name, resource_key, std::move(content), {}};
    // The file goes into files_ before its id goes into the folder, both under one lock. listing()
    // relies on this when it looks up children with at().
    folders_[folder_id].children.emplace_back(false, id);
}

std::vector<std::string> DriveSite::add_files_from(const std::string& folder_id,
                                                   const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) paths.push_back(e.path());
    // The order in which directory_iterator yields entries is unspecified; sorting makes the
    // listing and the returned ids follow the file names.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> ids;
    std::lock_guard lock(mu_);
    for (const auto& p : paths) {
        std::string name = p.filename().string();
        std::string id = id_from_name(folder_id, name);
        // Only the path is kept, with no content. download() opens the file at each request, so a
        // change on disk shows in the next download.
        files_[id] = File{id, name, "", std::nullopt, p};
        folders_[folder_id].children.emplace_back(false, id);
        ids.push_back(id);
    }
    return ids;
}

// Every failure inside, from to_number() or from a check here, is caught at the end and thrown
// again with the key and value in its text. The short texts thrown in the branches therefore never
// reach the caller.
void DriveSite::set(std::string_view key, std::string_view value) {
    std::lock_guard lock(mu_);
    try {
        if (key == "large_from") {
            sw_.large_from = to_number(value);
        } else if (key == "form") {
            if (value != "get" && value != "post" && value != "link")
                throw std::invalid_argument("form");
            sw_.form = value;
        } else if (key == "quota") {
            sw_.quota = static_cast<int>(to_number(value));
        } else if (key == "quota_ids") {
            // The new list replaces the old one instead of adding to it, and empty items are
            // skipped: "a,,b" gives a and b, and an empty value clears the list.
            sw_.quota_ids.clear();
            std::string v(value);
            std::stringstream s(v);
            for (std::string id; std::getline(s, id, ',');)
                if (!id.empty()) sw_.quota_ids.insert(id);
        } else if (key == "quota_status") {
            sw_.quota_status = static_cast<int>(to_number(value));
            if (sw_.quota_status != 200 && sw_.quota_status != 403)
                throw std::invalid_argument("status");
        } else if (key == "drop_after") {
            sw_.drop_after = to_number(value);
            // Setting "drop_after" alone arms one break. A count that was set before stays, so
            // "drop_times" of 3 followed by "drop_after" of 1000 breaks three answers.
            if (sw_.drop_times == 0) sw_.drop_times = 1;
        } else if (key == "drop_times") {
            sw_.drop_times = static_cast<int>(to_number(value));
        } else if (key == "ignore_range") {
            sw_.ignore_range = value == "1" || value == "true";
        } else {
            throw std::invalid_argument("unknown switch");
        }
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("bad Drive switch: " + std::string(key) + "=" +
                                    std::string(value));
    }
}

app::Json DriveSite::state() const {
    std::lock_guard lock(mu_);
    app::Json ids = app::Json::array();
    for (const auto& id : sw_.quota_ids) ids.push_back(id);
    return {{"large_from", sw_.large_from},
            {"form", sw_.form},
            {"quota", sw_.quota},
            {"quota_ids", ids},
            {"quota_status", sw_.quota_status},
            {"drop_after", sw_.drop_after},
            {"drop_times", sw_.drop_times},
            {"ignore_range", sw_.ignore_range},
            {"listings", listings_},
            {"downloads", downloads_},
            {"files_served", served_},
            {"ranges", ranges_}};
}

int DriveSite::listing_requests() const {
    std::lock_guard lock(mu_);
    return listings_;
}

int DriveSite::download_requests() const {
    std::lock_guard lock(mu_);
    return downloads_;
}

std::vector<std::string> DriveSite::ranges_seen() const {
    std::lock_guard lock(mu_);
    return ranges_;
}

void DriveSite::reset_behaviour() {
    std::lock_guard lock(mu_);
    // Assigning a fresh Switches restores the defaults written in the struct, so a new switch with
    // a default there needs no line here. Clearing the tokens makes large files ask for
    // confirmation again.
    sw_ = Switches{};
    tokens_.clear();
    listings_ = downloads_ = served_ = 0;
    ranges_.clear();
}

// A nested struct, so that its static functions can reach the private members of DriveSite that
// the route lambdas pass in.
struct DriveSite::Handlers {
    static void listing(DriveSite& site, const std::string& prefix, const httplib::Request& req,
                        httplib::Response& res) {
        std::lock_guard lock(site.mu_);
        ++site.listings_;
        std::string id = req.get_param_value("id");
        auto it = site.folders_.find(id);
        // An unknown folder and a private one get the same redirect to the sign-in page, so a
        // client can't tell them apart. Only the folder asked for is checked: a private sub-folder
        // is still listed in its public parent.
        if (it == site.folders_.end() || !it->second.is_public) {
            res.set_redirect(
                prefix + "/ServiceLogin?continue=" + url_encode("/embeddedfolderview?id=" + id));
            return;
        }
        std::string html = "<!DOCTYPE html><html><head><title>" + html_escape(it->second.name) +
                           "</title></head><body><div class=\"flip-entries\">";
        for (const auto& [is_folder, child] : it->second.children) {
            std::string name, href, mime;
            if (is_folder) {
                auto f = site.folders_.find(child);
                if (f == site.folders_.end()) continue;
                name = f->second.name;
                href = prefix + "/drive/folders/" + child;
                mime = "application/vnd.google-apps.folder";
            } else {
                const File& f = site.files_.at(child);
                name = f.name;
                href = prefix + "/file/d/" + child + "/view?usp=drive_web";
                // The key travels in the link because download() refuses the file without it. The
                // "&" added here is why href goes through html_escape() below.
                if (!f.resource_key.empty()) href += "&resourcekey=" + f.resource_key;
                mime = mime_of(f.name);
            }
            html += "<div class=\"flip-entry\" id=\"entry-" + child +
                    "\" tabindex=\"0\" role=\"link\"><div class=\"flip-entry-info\"><a href=\"" +
                    html_escape(href) +
                    "\" target=\"_blank\"><div class=\"flip-entry-visual\"><div "
                    "class=\"flip-entry-thumb\"><img "
                    "src=\"" +
                    prefix + "/thirdparty/16/type/" + mime +
                    "\" alt=\"\"></div></div><div class=\"flip-entry-title\">" + html_escape(name) +
                    "</div></a></div><div class=\"flip-entry-last-modified\"><div>Jan "
                    "3</div></div></div>";
        }
        html += "</div></body></html>";
        send_html(res, html);
    }

    static void download(DriveSite& site, const std::string& prefix, const httplib::Request& req,
                         httplib::Response& res) {
        // The range is answered here; httplib must not cut the answer a second time.
        const_cast<httplib::Request&>(req).ranges.clear();
        std::unique_lock lock(site.mu_);
        ++site.downloads_;
        std::string range_header = req.get_header_value("Range");
        // Noted before any check, so ranges_ also holds the headers of requests that end in a 404,
        // a quota page or a confirmation page.
        if (!range_header.empty()) site.ranges_.push_back(range_header);
        std::string id = req.get_param_value("id");
        auto it = site.files_.find(id);
        if (it == site.files_.end() ||
            it->second.resource_key != req.get_param_value("resourcekey")) {
            send_html(res, "<html><head><title>Google Drive - Page Not Found</title></head></html>",
                      404);
            return;
        }
        // A copy, because the lock is given up below while the content is read, and the entry in
        // the map may be replaced meanwhile.
        File file = it->second;
        Switches& sw = site.sw_;
        if (sw.quota_ids.contains(id) || sw.quota > 0) {
            // An id on the list is refused every time and doesn't use up the counter. With a quota
            // of 2, only downloads of other files count it down to 0.
            if (!sw.quota_ids.contains(id)) --sw.quota;
            send_html(res, quota_page(), sw.quota_status);
            return;
        }
        // Reading a large file can take long, so other requests may run meanwhile. sw is a
        // reference, so a switch changed during the read already counts for the checks after
        // lock.lock().
        lock.unlock();
        std::string body;
        if (file.content) {
            body = *file.content;
        } else {
            std::ifstream in(file.disk, std::ios::binary);
            body.assign(std::istreambuf_iterator<char>(in), {});
        }
        lock.lock();
        auto size = static_cast<long long>(body.size());
        std::string token =
            req.has_param("uuid") ? req.get_param_value("uuid") : req.get_param_value("confirm");
        // Compares the size of the whole file, so asking for a small range doesn't avoid the
        // confirmation. An accepted token isn't used up: the same address works again, for
        // instance to resume after a break.
        if (size >= sw.large_from && !site.tokens_.contains(token)) {
            token = random_token();
            site.tokens_.insert(token);
            send_html(res, warning_page(sw.form, prefix, id, file.name, token, size));
            return;
        }

        long long from = 0;
        auto range = parse_range(range_header);
        if (range && !sw.ignore_range) {
            // A start at or past the end can't be served, and the 416 answer names the real size
            // in its place. For an empty file this covers every range, even one from 0.
            if (range->first >= size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            from = range->first;
            // With a size of 1000, "bytes=200-" ends at 999 and gives 800 bytes with "bytes
            // 200-999/1000". An end past the file, as in "bytes=900-5000", is cut back to 999 too.
            // Both ends are inclusive, hence the + 1 below.
            long long to = range->second < 0 || range->second >= size ? size - 1 : range->second;
            body = body.substr(static_cast<std::size_t>(from),
                               static_cast<std::size_t>(to - from + 1));
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(to) + "/" + std::to_string(size));
        } else {
            res.status = 200;
        }
        // Counts answers that begin to send file content, including those broken off below, but
        // not the 416 answer or the HTML pages.
        ++site.served_;
        res.set_header("Content-Disposition", "attachment; filename=\"" + file.name +
                                                  "\"; filename*=UTF-8''" + url_encode(file.name));
        long long drop = -1;
        // One break is used up per answer, whether or not the file is longer than drop_after. Once
        // drop_times is at 0, answers go out whole again.
        if (sw.drop_times > 0 && sw.drop_after >= 0) {
            --sw.drop_times;
            drop = sw.drop_after;
        }
        if (drop < 0) {
            res.set_content(body, "application/octet-stream");
            return;
        }
        // Announce the whole length, send `drop` bytes, then break the connection off.
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(
            shared->size(), "application/octet-stream",
            [shared, drop](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                auto limit = static_cast<std::size_t>(drop);
                // With drop at 100 and a body of 1000 bytes, the first call writes at most 100.
                // The call at offset 100 returns false, which makes httplib end the connection
                // with 900 bytes owed. For a ranged answer the count starts at the first byte of
                // the range.
                if (offset >= limit) return false;
                sink.write(shared->data() + offset, std::min(length, limit - offset));
                return true;
            });
    }

    static void control_set(DriveSite& site, const httplib::Request& req, httplib::Response& res) {
        try {
            // set() and state() each take the lock themselves, so it must not be held here. A bad
            // parameter stops the loop with a 400, and those applied before it stay in force.
            for (const auto& [k, v] : req.params) site.set(k, v);
            res.set_content(site.state().dump(), "application/json");
        } catch (const std::invalid_argument& e) {
            res.status = 400;
            res.set_content(app::Json{{"ok", false}, {"reason", e.what()}}.dump(),
                            "application/json");
        }
    }
};

// The lambdas keep a reference to the site but a copy of the prefix: the site has to outlive the
// server's last request, while the caller's prefix string need not.
void add_drive_site(httplib::Server& server, DriveSite& site, const std::string& prefix) {
    using H = DriveSite::Handlers;
    server.Get(prefix + "/embeddedfolderview",
               [&site, prefix](const httplib::Request& q, httplib::Response& r) {
                   H::listing(site, prefix, q, r);
               });
    auto download = [&site, prefix](const httplib::Request& q, httplib::Response& r) {
        H::download(site, prefix, q, r);
    };
    server.Get(prefix + "/download", download);
    server.Get(prefix + "/uc", download);
    // Needed for the "post" form of the confirmation page, whose action points here. The
    // parameters come in the query of the address, so the same handler reads them as for GET.
    server.Post(prefix + "/uc", download);
    // The type icons of the listing, served here: the practice pages name no other host.
    server.Get(prefix + R"(/thirdparty/16/type/.*)", [](const httplib::Request&,
                                                        httplib::Response& r) {
        r.set_content(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
            "<rect x=\"2\" y=\"1\" width=\"12\" height=\"14\" rx=\"2\" fill=\"#8a9ab5\"/></svg>",
            "image/svg+xml");
    });
    server.Get(prefix + "/ServiceLogin", [](const httplib::Request&, httplib::Response& r) {
        send_html(r,
                  "<!DOCTYPE html><html><head><title>Sign in - Google Accounts</title></head><body>"
                  "<p>Practice Drive: this folder is not shared with anyone who has the "
                  "link.</p></body></html>");
    });
    server.Get(prefix + "/__drive/set", [&site](const httplib::Request& q, httplib::Response& r) {
        H::control_set(site, q, r);
    });
    server.Get(prefix + "/__drive/state", [&site](const httplib::Request&, httplib::Response& r) {
        r.set_content(site.state().dump(), "application/json");
    });
}

}  // namespace sandbox
