#include "media/drive_client.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/sealed.hpp"
#include "media/drive_pages.hpp"
#include "net/http.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"

namespace media {

namespace {

// Limit for pages held in memory, folder listings and download pages alike; file bytes go straight
// to disk and do not count towards it.
constexpr std::size_t MAX_PAGE_BYTES = 16 * 1024 * 1024;
// A warning page, its form's answer and perhaps a restart without Range: a few requests
// are enough; a page that keeps asking is no file.
constexpr int MAX_REQUESTS = 5;
// The top folder has depth 0, so folders up to ten levels below it are read and deeper ones are
// left out without an error.
constexpr int MAX_FOLDER_DEPTH = 10;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 are where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim_blanks(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// "bytes S-E/T" -> (S, T); "bytes */T" -> (-1, T). T is -1 when given as "*".
std::optional<std::pair<long long, long long>> parse_content_range(const std::string& value) {
    std::string v = lower(trim_blanks(value));
    if (!v.starts_with("bytes ")) return std::nullopt;
    // Skips the six characters of "bytes ". For "bytes 1000-4999/5000" this leaves
    // "1000-4999/5000", which gives (1000, 5000); the end of the range is not used.
    v = trim_blanks(v.substr(6));
    auto slash = v.find('/');
    if (slash == std::string::npos) return std::nullopt;
    try {
        std::string range = v.substr(0, slash), total = v.substr(slash + 1);
        long long t = total == "*" ? -1 : std::stoll(total);
        long long s = range == "*" ? -1 : std::stoll(range.substr(0, range.find('-')));
        return std::pair{s, t};
    } catch (const std::exception&) {
        // std::stoll throws on text that is no number and on one too large for long long; both
        // count as no range at all.
        return std::nullopt;
    }
}

// The Drive requests of one page -> form -> file sequence: one session, so that its
// in-memory cookie jar (never the user's browser cookies) carries over between steps.
class DriveHttp {
  public:
    explicit DriveHttp(const DriveClientOptions& o)
        : options_(o), session_({o.user_agent, /*keep_cookies=*/true, /*max_redirects=*/8}) {}

    // One GET: a page (`whole_file` false) or a file's bytes from `range_from` on.
    // Transport failures throw net::HttpError.
    net::HttpSession::Result get(const std::string& url, bool whole_file,
                                 const std::function<void(const net::HttpHead&)>& on_head,
                                 const std::function<bool(std::string_view)>& on_data,
                                 long long range_from = 0) {
        net::HttpOptions r;
        r.connect_timeout = options_.connect_timeout;
        // A download request uses the file timeouts even when a warning page comes back, since the
        // kind of answer is not known before it arrives.
        r.timeout = whole_file ? options_.download_timeout : options_.page_timeout;
        if (whole_file) r.stall_timeout = options_.stall_timeout;
        r.range_from = range_from;
        return session_.get(url, r, on_head, on_data);
    }

  private:
    // Held by reference, so the options must outlive this object; DriveClient passes its own
    // member to instances that live only within one call.
    const DriveClientOptions& options_;
    net::HttpSession session_;
};

// Looks only at the first 64 bytes of the first piece, to recognise a page whose headers do not
// say it is HTML.
bool starts_html(std::string_view first) {
    std::string head = lower(trim_blanks(first.substr(0, 64)));
    return head.starts_with("<!doctype html") || head.starts_with("<html");
}

// One download response: a page (kept in memory), the file's bytes (into the part file),
// or an answer that cannot continue the part (wrong range start).
struct Transfer {
    enum class Mode { undecided, page, file, reject, http_error, too_big };
    net::HttpHead head;
    std::filesystem::path part;
    long long offset = 0;
    Mode mode = Mode::undecided;
    std::ofstream file;
    std::string body;
    bool write_failed = false;

    void decide(std::string_view first) {
        std::string ct = lower(head.content_type);
        bool page = ct.find("text/html") != std::string::npos ||
                    (head.content_disposition.empty() && ct.starts_with("text/")) ||
                    starts_html(first);
        if (page) {
            mode = Mode::page;
        } else if (head.status == 206) {
            auto cr = parse_content_range(head.content_range);
            if (!cr || cr->first != offset) {
                mode = Mode::reject;
                return;
            }
            file.open(part, std::ios::binary | std::ios::app);
            mode = Mode::file;
        } else if (head.status == 200) {
            // The whole file again (Range not honoured, or nothing to resume): start over.
            offset = 0;
            file.open(part, std::ios::binary | std::ios::trunc);
            mode = Mode::file;
        } else {
            mode = Mode::http_error;
            return;
        }
        if (mode == Mode::file && !file) write_failed = true;
    }

    // Takes one piece of the body; false ends the transfer.
    bool take(std::string_view data) {
        if (mode == Mode::undecided) decide(data);
        if (write_failed) return false;
        switch (mode) {
            case Mode::page:
                if (body.size() + data.size() > MAX_PAGE_BYTES) {
                    mode = Mode::too_big;
                    return false;
                }
                body.append(data);
                return true;
            case Mode::file:
                file.write(data.data(), static_cast<std::streamsize>(data.size()));
                if (!file) {
                    write_failed = true;
                    return false;
                }
                return true;
            default:
                return false;
        }
    }
};

// A missing or unreadable file counts as 0 bytes, which makes the next request ask for the file
// from its beginning.
long long size_or_zero(const std::filesystem::path& p) {
    std::error_code ec;
    auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<long long>(n);
}

enum class Step { complete, page, restart };

// One request of a download. Throws DriveError on network and HTTP failures, leaving
// what arrived in the part file.
Step fetch_step(DriveHttp& http, const std::string& url, const std::filesystem::path& part,
                std::string& page) {
    Transfer t;
    t.part = part;
    t.offset = size_or_zero(part);
    bool range_refused = false;
    std::optional<std::string> failure;
    try {
        t.head = http.get(
                         url, true, [&](const net::HttpHead& h) { t.head = h; },
                         [&](std::string_view data) { return t.take(data); }, t.offset)
                     .head;
    } catch (const net::HttpRangeError&) {
        range_refused = true;
    } catch (const net::HttpError& e) {
        failure = e.what();
    }
    if (t.file.is_open()) t.file.close();
    const net::HttpHead& h = t.head;

    if (t.mode == Transfer::Mode::reject || range_refused) return Step::restart;
    if (t.write_failed) throw LocalFileError("could not write " + platform::path_text(part));
    if (t.mode == Transfer::Mode::http_error) throw DriveError("HTTP " + std::to_string(h.status));
    if (t.mode == Transfer::Mode::too_big)
        throw DriveError("Drive answered with an oversized page");
    if (failure) throw DriveError(*failure);

    if (t.mode == Transfer::Mode::page) {
        page = std::move(t.body);
        return Step::page;
    }
    if (t.mode == Transfer::Mode::undecided) {  // an answer without a body
        if (h.status == 416) {
            auto cr = parse_content_range(h.content_range);
            return cr && t.offset > 0 && cr->second == t.offset ? Step::complete : Step::restart;
        }
        if (h.status == 200) {
            std::ofstream(part, std::ios::binary | std::ios::trunc);
            return Step::complete;
        }
        if (h.status == 206) return Step::restart;
        throw DriveError("HTTP " + std::to_string(h.status));
    }

    long long have = size_or_zero(part);
    std::optional<long long> total;
    if (h.status == 206) {
        if (auto cr = parse_content_range(h.content_range); cr && cr->second >= 0)
            total = cr->second;
    } else if (h.content_length) {
        total = *h.content_length;
    }
    if (total && have != *total)
        throw DriveError("download cut short at " + std::to_string(have) + " of " +
                         std::to_string(*total) + " bytes");
    return Step::complete;
}

std::string with_query(const std::string& base, const std::string& query) {
    return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

// Names go into the query unencoded, so only letters, digits, "_" and "-" are let through.
bool param_name_ok(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

std::string env_or(const char* name, const std::string& fallback) {
    auto v = platform::env(name);
    std::string s = v ? trim_blanks(*v) : "";
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s.empty() ? fallback : s;
}

}  // namespace

std::string drive_origin() {
    return env_or("QUINT_DRIVE_ORIGIN", app::outside_default("https://drive.google.com"));
}

std::string DRIVE_DOWNLOAD_URL() {
    return env_or("QUINT_DRIVE_DOWNLOAD_URL",
                  app::outside_default("https://drive.usercontent.google.com/download",
                                       "http://127.0.0.1:9/download"));
}

DriveClient::DriveClient(DriveClientOptions options) : options_(std::move(options)) {}

std::filesystem::path DriveClient::part_path(const std::filesystem::path& out_path,
                                             const std::string& id) {
    // Ends in ".part", so the folder queue never takes it for a waiting item; the id keeps
    // the parts of two different Drive files of the same name apart.
    auto name = out_path.filename();
    name += platform::u8path("." + id + ".part");
    return out_path.parent_path() / name;
}

std::vector<DriveEntry> DriveClient::list_folder(const std::string& url) {
    auto ref = parse_folder_link(url);
    if (!ref) throw DriveError("not a Drive folder link");
    std::set<std::string> visited;
    std::vector<DriveEntry> out;
    list_into(ref->id, ref->resource_key, "", 0, visited, out);
    return out;
}

void DriveClient::list_into(const std::string& folder_id, const std::string& resource_key,
                            const std::string& prefix, int depth, std::set<std::string>& visited,
                            std::vector<DriveEntry>& out) {
    if (depth > MAX_FOLDER_DEPTH || !visited.insert(folder_id).second) return;
    DriveHttp http(options_);
    std::string url = options_.origin + "/embeddedfolderview?id=" + net::url_encode(folder_id);
    if (!resource_key.empty()) url += "&resourcekey=" + net::url_encode(resource_key);
    std::string body;
    bool too_big = false;
    net::HttpHead head;
    try {
        head = http.get(url, false, nullptr,
                        [&](std::string_view data) {
                            too_big = body.size() + data.size() > MAX_PAGE_BYTES;
                            if (!too_big) body.append(data);
                            return !too_big;
                        })
                   .head;
    } catch (const net::HttpError& e) {
        throw DriveError(e.what());
    }
    if (too_big) throw DriveError("Drive answered with an oversized page");
    // A folder that is not shared publicly sends the visitor to the sign-in page.
    if (head.effective_url.find("ServiceLogin") != std::string::npos) return;
    if (head.status != 200) throw DriveError("HTTP " + std::to_string(head.status));

    for (auto& child : parse_folder_view(body)) {
        if (child.kind == FolderChild::Kind::folder) {
            list_into(child.id, child.resource_key, prefix + child.name + "/", depth + 1, visited,
                      out);
            continue;
        }
        if (!child.resource_key.empty()) {
            std::lock_guard lock(mu_);
            resource_keys_[child.id] = child.resource_key;
        }
        out.push_back({child.id, prefix + child.name});
    }
}

std::string DriveClient::resource_key_of(const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = resource_keys_.find(id);
    return it == resource_keys_.end() ? "" : it->second;
}

bool DriveClient::download(const std::string& id, const std::filesystem::path& out_path) {
    if (!valid_drive_id(id)) throw DriveError("not a Drive file id");
    const auto part = part_path(out_path, id);
    DriveHttp http(options_);
    std::string key = resource_key_of(id);
    std::string url =
        with_query(options_.download_url, "id=" + net::url_encode(id) + "&export=download");
    if (!key.empty()) url += "&resourcekey=" + net::url_encode(key);

    for (int request = 0; request < MAX_REQUESTS; ++request) {
        std::string page;
        Step step = fetch_step(http, url, part, page);
        if (step == Step::restart) {
            std::error_code ec;
            std::filesystem::remove(part, ec);
            continue;
        }
        if (step == Step::complete) {
            if (size_or_zero(part) == 0) {
                std::error_code ec;
                std::filesystem::remove(part, ec);
                return false;
            }
            std::error_code ec;
            std::filesystem::rename(part, out_path, ec);
            if (ec)
                throw DriveError("could not rename " + platform::path_text(part) + ": " +
                                 ec.message());
            return true;
        }
        // A page instead of the file: follow its "download anyway" step, if it has one. The
        // address is rebuilt on our own hosts from the step's parameters, with our id.
        auto confirm = parse_confirm_step(page);
        if (!confirm) return false;  // download limit, not public, or another warning
        std::string query = "id=" + net::url_encode(id);
        for (auto& [name, value] : confirm->params)
            if (name != "id" && param_name_ok(name))
                query += "&" + name + "=" + net::url_encode(value);
        url =
            with_query(confirm->legacy_uc ? options_.origin + "/uc" : options_.download_url, query);
    }
    return false;
}

}  // namespace media
