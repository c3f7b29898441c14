#include "media/drive_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "media/drive_pages.hpp"
#include "platform/platform.hpp"

namespace media {

namespace {

constexpr std::size_t MAX_PAGE_BYTES = 16 * 1024 * 1024;
// A warning page, its form's answer and perhaps a restart without Range: a few requests
// are enough; a page that keeps asking is no file.
constexpr int MAX_REQUESTS = 5;
constexpr int MAX_FOLDER_DEPTH = 10;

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

// Headers of the latest response (a redirect starts a new set).
struct Head {
    long status = 0;
    std::string content_type, content_disposition, content_range;
    std::optional<long long> content_length;
};

// "bytes S-E/T" -> (S, T); "bytes */T" -> (-1, T). T is -1 when given as "*".
std::optional<std::pair<long long, long long>> parse_content_range(const std::string& value) {
    std::string v = lower(trim_blanks(value));
    if (!v.starts_with("bytes ")) return std::nullopt;
    v = trim_blanks(v.substr(6));
    auto slash = v.find('/');
    if (slash == std::string::npos) return std::nullopt;
    try {
        std::string range = v.substr(0, slash), total = v.substr(slash + 1);
        long long t = total == "*" ? -1 : std::stoll(total);
        long long s = range == "*" ? -1 : std::stoll(range.substr(0, range.find('-')));
        return std::pair{s, t};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto& head = *static_cast<Head*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        head = Head{};
        auto sp = line.find(' ');
        if (sp != std::string_view::npos)
            head.status = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
        return size * n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * n;
    std::string name = lower(line.substr(0, colon));
    std::string value = trim_blanks(line.substr(colon + 1));
    if (name == "content-type")
        head.content_type = value;
    else if (name == "content-disposition")
        head.content_disposition = value;
    else if (name == "content-range")
        head.content_range = value;
    else if (name == "content-length") {
        try {
            head.content_length = std::stoll(value);
        } catch (const std::exception&) {
            head.content_length.reset();
        }
    }
    return size * n;
}

void curl_global() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One libcurl easy handle, kept for a whole page -> form -> file sequence so that the
// in-memory cookie jar (never the user's browser cookies) carries over between steps.
class Curl {
  public:
    explicit Curl(const DriveClientOptions& o) : options_(o) {
        curl_global();
        h_ = curl_easy_init();
        if (!h_) throw DriveError("could not start an HTTP request");
        curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h_, CURLOPT_MAXREDIRS, 8L);
        curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h_, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(h_, CURLOPT_USERAGENT, options_.user_agent.c_str());
        curl_easy_setopt(h_, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(options_.connect_timeout.count()));
        curl_easy_setopt(h_, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h_, CURLOPT_HEADERDATA, &head_);
        curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, error_);
    }
    ~Curl() { curl_easy_cleanup(h_); }
    Curl(const Curl&) = delete;
    Curl& operator=(const Curl&) = delete;

    // Values go into addresses percent-encoded, so no outside text can change a request.
    std::string escape(std::string_view s) {
        char* e = curl_easy_escape(h_, s.data(), static_cast<int>(s.size()));
        std::string out = e ? e : "";
        curl_free(e);
        return out;
    }

    // Runs one GET; `sink` receives the body. `range_from` > 0 asks for the bytes from there.
    CURLcode get(const std::string& url, curl_write_callback sink, void* sink_data, bool whole_file,
                 long long range_from = 0) {
        error_[0] = 0;
        head_ = Head{};
        curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, sink);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, sink_data);
        std::string range = std::to_string(range_from) + "-";
        curl_easy_setopt(h_, CURLOPT_RANGE, range_from > 0 ? range.c_str() : nullptr);
        auto limit = whole_file ? options_.download_timeout : options_.page_timeout;
        curl_easy_setopt(h_, CURLOPT_TIMEOUT, static_cast<long>(limit.count()));
        curl_easy_setopt(h_, CURLOPT_LOW_SPEED_LIMIT, whole_file ? 1L : 0L);
        curl_easy_setopt(h_, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(options_.stall_timeout.count()));
        return curl_easy_perform(h_);
    }

    const Head& head() const { return head_; }
    std::string effective_url() {
        char* u = nullptr;
        curl_easy_getinfo(h_, CURLINFO_EFFECTIVE_URL, &u);
        return u ? u : "";
    }
    std::string error_text(CURLcode rc) const {
        return error_[0] ? std::string(error_) : std::string(curl_easy_strerror(rc));
    }

  private:
    const DriveClientOptions& options_;
    CURL* h_ = nullptr;
    Head head_;
    char error_[CURL_ERROR_SIZE] = {};
};

std::size_t collect_page(char* data, std::size_t size, std::size_t n, void* user) {
    auto& body = *static_cast<std::string*>(user);
    if (body.size() + size * n > MAX_PAGE_BYTES) return 0;
    body.append(data, size * n);
    return size * n;
}

bool starts_html(std::string_view first) {
    std::string head = lower(trim_blanks(first.substr(0, 64)));
    return head.starts_with("<!doctype html") || head.starts_with("<html");
}

// One download response: a page (kept in memory), the file's bytes (into the part file),
// or an answer that cannot continue the part (wrong range start).
struct Transfer {
    enum class Mode { Undecided, Page, File, Reject, HttpError, TooBig };
    const Head* head = nullptr;
    std::filesystem::path part;
    long long offset = 0;
    Mode mode = Mode::Undecided;
    std::ofstream file;
    std::string body;
    bool write_failed = false;

    void decide(std::string_view first) {
        std::string ct = lower(head->content_type);
        bool page = ct.find("text/html") != std::string::npos ||
                    (head->content_disposition.empty() && ct.starts_with("text/")) ||
                    starts_html(first);
        if (page) {
            mode = Mode::Page;
        } else if (head->status == 206) {
            auto cr = parse_content_range(head->content_range);
            if (!cr || cr->first != offset) {
                mode = Mode::Reject;
                return;
            }
            file.open(part, std::ios::binary | std::ios::app);
            mode = Mode::File;
        } else if (head->status == 200) {
            // The whole file again (Range not honoured, or nothing to resume): start over.
            offset = 0;
            file.open(part, std::ios::binary | std::ios::trunc);
            mode = Mode::File;
        } else {
            mode = Mode::HttpError;
            return;
        }
        if (mode == Mode::File && !file) write_failed = true;
    }
};

std::size_t on_download_data(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t len = size * n;
    if (t.mode == Transfer::Mode::Undecided) t.decide(std::string_view(data, len));
    if (t.write_failed) return 0;
    switch (t.mode) {
        case Transfer::Mode::Page:
            if (t.body.size() + len > MAX_PAGE_BYTES) {
                t.mode = Transfer::Mode::TooBig;
                return 0;
            }
            t.body.append(data, len);
            return len;
        case Transfer::Mode::File:
            t.file.write(data, static_cast<std::streamsize>(len));
            if (!t.file) {
                t.write_failed = true;
                return 0;
            }
            return len;
        default:
            return 0;
    }
}

long long size_or_zero(const std::filesystem::path& p) {
    std::error_code ec;
    auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<long long>(n);
}

enum class Step { Complete, Page, Restart };

// One request of a download. Throws DriveError on network and HTTP failures, leaving
// what arrived in the part file.
Step fetch_step(Curl& curl, const std::string& url, const std::filesystem::path& part,
                std::string& page) {
    Transfer t;
    t.head = &curl.head();
    t.part = part;
    t.offset = size_or_zero(part);
    CURLcode rc = curl.get(url, on_download_data, &t, true, t.offset);
    if (t.file.is_open()) t.file.close();
    const Head& h = curl.head();

    if (t.mode == Transfer::Mode::Reject || rc == CURLE_RANGE_ERROR) return Step::Restart;
    if (t.write_failed) throw LocalFileError("could not write " + platform::path_text(part));
    if (t.mode == Transfer::Mode::HttpError) throw DriveError("HTTP " + std::to_string(h.status));
    if (t.mode == Transfer::Mode::TooBig) throw DriveError("Drive answered with an oversized page");
    if (rc != CURLE_OK) throw DriveError(curl.error_text(rc));

    if (t.mode == Transfer::Mode::Page) {
        page = std::move(t.body);
        return Step::Page;
    }
    if (t.mode == Transfer::Mode::Undecided) {  // an answer without a body
        if (h.status == 416) {
            auto cr = parse_content_range(h.content_range);
            return cr && t.offset > 0 && cr->second == t.offset ? Step::Complete : Step::Restart;
        }
        if (h.status == 200) {
            std::ofstream(part, std::ios::binary | std::ios::trunc);
            return Step::Complete;
        }
        if (h.status == 206) return Step::Restart;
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
    return Step::Complete;
}

std::string with_query(const std::string& base, const std::string& query) {
    return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

bool param_name_ok(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

std::string env_or(const char* name, const char* fallback) {
    auto v = platform::env(name);
    std::string s = v ? trim_blanks(*v) : "";
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s.empty() ? fallback : s;
}

}  // namespace

std::string DRIVE_ORIGIN() {
    return env_or("QUINT_DRIVE_ORIGIN", "https://drive.google.com");
}

std::string DRIVE_DOWNLOAD_URL() {
    return env_or("QUINT_DRIVE_DOWNLOAD_URL", "https://drive.usercontent.google.com/download");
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
    Curl curl(options_);
    std::string url = options_.origin + "/embeddedfolderview?id=" + curl.escape(folder_id);
    if (!resource_key.empty()) url += "&resourcekey=" + curl.escape(resource_key);
    std::string body;
    CURLcode rc = curl.get(url, collect_page, &body, false);
    if (rc != CURLE_OK) throw DriveError(curl.error_text(rc));
    // A folder that is not shared publicly sends the visitor to the sign-in page.
    if (curl.effective_url().find("ServiceLogin") != std::string::npos) return;
    if (curl.head().status != 200) throw DriveError("HTTP " + std::to_string(curl.head().status));

    for (auto& child : parse_folder_view(body)) {
        if (child.kind == FolderChild::Kind::Folder) {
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
    Curl curl(options_);
    std::string key = resource_key_of(id);
    std::string url =
        with_query(options_.download_url, "id=" + curl.escape(id) + "&export=download");
    if (!key.empty()) url += "&resourcekey=" + curl.escape(key);

    for (int request = 0; request < MAX_REQUESTS; ++request) {
        std::string page;
        Step step = fetch_step(curl, url, part, page);
        if (step == Step::Restart) {
            std::error_code ec;
            std::filesystem::remove(part, ec);
            continue;
        }
        if (step == Step::Complete) {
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
        std::string query = "id=" + curl.escape(id);
        for (auto& [name, value] : confirm->params)
            if (name != "id" && param_name_ok(name)) query += "&" + name + "=" + curl.escape(value);
        url =
            with_query(confirm->legacy_uc ? options_.origin + "/uc" : options_.download_url, query);
    }
    return false;
}

}  // namespace media
