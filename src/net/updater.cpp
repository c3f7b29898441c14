/*
 * Decides whether a newer build exists, downloads it and passes it to the platform layer once its
 * checks have passed. `check` streams the manifest through `_open` and compares versions;
 * `download_and_apply` then refuses what it can without the build, and `fetch_check_and_hand_over`
 * does the rest. Bytes flow from the HTTP layer through `_open` or a direct ranged request into a
 * `Sink`, and from there to a temporary file beside the program. That file is the state shared by
 * the download attempts: its size says where the next one resumes. The order is fixed: stale file
 * removed, download, size, magic, digest, signature, hand-over.
 */
#include "net/updater.hpp"

#include <cctype>
#include <fstream>
#include <memory>
#include <system_error>

#include "app/json_util.hpp"
#include "app/sealed.hpp"
#include "net/updater_platform.hpp"
#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/sha256.hpp"
#include "platform/signature.hpp"
#include "platform/system.hpp"

namespace fs = std::filesystem;

namespace net {

namespace {

using namespace std::chrono_literals;

constexpr auto CHECK_TIMEOUT = 20s;
constexpr auto DRIVE_TIMEOUT = 600s;
constexpr auto CONNECT_TIMEOUT = 20s;
constexpr auto STALL_TIMEOUT = 60s;
// Manifest and Drive form are collected in memory before they are parsed, so both need a cap of
// their own; the build goes to disk and is limited by `Sink` instead.
constexpr std::size_t MAX_MANIFEST_BYTES = 1024 * 1024;
constexpr std::size_t MAX_FORM_BYTES = 4 * 1024 * 1024;

bool is_id_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// The run of id characters right after the first occurrence of `marker` followed by one.
std::optional<std::string> id_after(std::string_view ref, std::string_view marker) {
    // An occurrence with no id character behind it is skipped and the search goes on one character
    // later: with marker "/d/", the text "/d//d/x9" fails at 0, matches at 3 and gives "x9".
    for (std::size_t at = ref.find(marker); at != std::string_view::npos;
         at = ref.find(marker, at + 1)) {
        std::size_t end = at + marker.size();
        while (end < ref.size() && is_id_char(ref[end])) ++end;
        if (end > at + marker.size())
            return std::string(ref.substr(at + marker.size(), end - at - marker.size()));
    }
    return std::nullopt;
}

// The name="confirm"/"uuid" value="..." pairs of Drive's confirmation page; later wins.
std::vector<std::pair<std::string, std::string>> confirm_pairs(std::string_view html) {
    std::vector<std::pair<std::string, std::string>> out;
    // Results come out in this order, whatever the order on the page, and a name that is not found
    // adds nothing; an empty result tells `_open` that the page is no form.
    for (std::string_view name : {"confirm", "uuid"}) {
        const std::string key = "name=\"" + std::string(name) + "\" value=\"";
        std::optional<std::string> value;
        for (std::size_t at = html.find(key); at != std::string_view::npos;
             at = html.find(key, at + 1)) {
            const std::size_t from = at + key.size();
            const std::size_t to = html.find('"', from);
            // A value with no closing quote ends the search, and the last complete value found
            // before it is kept.
            if (to == std::string_view::npos) break;
            value = std::string(html.substr(from, to - from));
        }
        if (value) out.emplace_back(std::string(name), *value);
    }
    return out;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A missing or unreadable file counts as 0 bytes, which makes a download attempt start from the
// beginning instead of failing.
std::uint64_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

// Runs in cleanup, including inside a catch block, where an exception from here would replace the
// error being reported.
void remove_quietly(const fs::path& p) {
    std::error_code ignored;
    fs::remove(p, ignored);
}

// A failure that another attempt cannot mend (the disk, the size, a refused redirect):
// the download ends at once.
class DownloadStopped : public UpdateError {
  public:
    using UpdateError::UpdateError;
};

std::string too_large(std::uint64_t limit) {
    return "Download larger than the " + std::to_string(limit) +
           " bytes expected. Update skipped — your current version is unchanged.";
}

// The file written by one attempt: from its start, or appended to, never past `limit`
// bytes in all (`have` of them already in the file when appending).
class Sink {
  public:
    // Called from the head callback, so the limit is set before the first piece arrives. Without
    // `append` the file is truncated and `have` is ignored, since the old bytes are gone.
    void open(const fs::path& p, bool append, std::uint64_t have, std::uint64_t limit) {
        out_.open(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        if (!out_) throw DownloadStopped("cannot write " + platform::path_text(p));
        have_ = append ? have : 0;
        limit_ = limit;
    }
    void write(std::string_view piece) {
        // Tested before writing, so the file does not pass the limit even by part of a piece. With
        // limit 100, 60 bytes held and 30 written, a piece of 10 still fits and one of 11 throws.
        if (have_ + count_ + piece.size() > limit_) throw DownloadStopped(too_large(limit_));
        out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!out_) throw DownloadStopped("cannot write the download (disk full?)");
        count_ += piece.size();
    }
    // Counts the bytes of this attempt only; the caller adds those that were in the file before.
    std::uint64_t count() const { return count_; }

  private:
    std::ofstream out_;
    std::uint64_t count_ = 0, have_ = 0, limit_ = 0;
};

// Checks every redirect (check_redirect) and says where it went.
std::function<void(const std::string&, const std::string&)> redirect_rule(const app::LogFn& log) {
    // `log` is captured by copy because the returned function is used after this call has ended.
    return [log](const std::string& from, const std::string& to) {
        try {
            check_redirect(from, to);
        } catch (const UpdateError& e) {
            // Changing the type makes the retry loop in `_download_resumable` give up at once;
            // callers that catch `UpdateError` still see it, since `DownloadStopped` derives from
            // it.
            throw DownloadStopped(e.what());
        }
        if (log) log("  redirected to " + redact_url(to));
    };
}

// The bytes written as hexadecimal digits (either case); absent for anything else.
std::optional<std::string> from_hex(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    // Two digits make one byte ("4f" gives 4 * 16 + 15 = 79), so an odd count cannot be decoded.
    // Empty input is valid and gives an empty string, not an absent one, which is why callers test
    // for both.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

constexpr std::string_view REFUSED_TAIL = " Your current version is unchanged.";

}  // namespace

std::string release_public_key() {
#ifdef QUINT_RELEASE_PUBLIC_KEY
    // Digits that do not decode give the same empty key as a build without the macro, and
    // `download_and_apply` refuses to go on with an empty key.
    return from_hex(QUINT_RELEASE_PUBLIC_KEY).value_or("");
#else
    return "";
#endif
}

std::string release_statement(std::string_view version, std::uint64_t size,
                              std::string_view sha256_hex, bool installer) {
    // The signature covers these exact bytes, so labels, order, line breaks and the final newline
    // must match what the signer used; changing any of them makes existing signatures fail. The
    // digest is lowered so that the case a caller passes does not matter.
    return "Quintvale release\nversion " + std::string(version) + "\nsize " + std::to_string(size) +
           "\nsha256 " + lower(std::string(sha256_hex)) + "\nkind " +
           (installer ? "installer" : "executable") + "\n";
}

namespace {

// Without "://" the result is empty, which `is_allowed_download_url` refuses like any unknown
// scheme.
std::string scheme_of(std::string_view url) {
    const auto end = url.find("://");
    return end == std::string_view::npos ? "" : lower(std::string(url.substr(0, end)));
}

// The host of an address: lower case, without user part and port.
std::string host_of(std::string_view url) {
    const auto end = url.find("://");
    if (end == std::string_view::npos) return "";
    std::string_view authority = url.substr(end + 3);
    // The path is cut off first, so an "@" or ":" in it cannot be taken for part of the host.
    // After the scheme, "u:p@Host:8443/a@b" becomes "u:p@Host:8443", then "Host:8443", then
    // "host".
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // A bracketed IPv6 address contains colons itself, so it is cut after "]" and keeps its
    // brackets: "[::1]:9" gives "[::1]".
    if (authority.starts_with("["))
        return lower(std::string(authority.substr(0, authority.find(']') + 1)));
    return lower(std::string(authority.substr(0, authority.find(':'))));
}

}  // namespace

bool is_allowed_download_url(std::string_view url) {
    const std::string scheme = scheme_of(url);
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    const std::string host = host_of(url);
    return host == "localhost" || host == "[::1]" || host == "127.0.0.1";
}

void check_redirect(const std::string& from, const std::string& to) {
    // `host_of` drops the port, so a move to another port counts as the same host. Plain http from
    // one loopback name to another is refused, because the names differ.
    const bool other_host = host_of(from) != host_of(to);
    if (is_allowed_download_url(to) && (!other_host || scheme_of(to) == "https")) return;
    throw UpdateError("Update refused: " + redact_url(from) + " redirected to " + redact_url(to) +
                      (other_host ? ", another host without https." : ", which is not https.") +
                      std::string(REFUSED_TAIL));
}

std::optional<std::string> package_manager_note(const UpdaterDeps& deps) {
    const fs::path cur =
        deps.executable.empty() ? update_platform::running_executable() : deps.executable;
    return update_platform::package_manager_note(cur, deps);
}

std::string UPDATE_URL() {
    // A variable that is set but empty counts as unset.
    auto v = platform::env("QUINT_UPDATE_URL");
    return v && !v->empty() ? *v
                            : app::outside_default("https://quintvale.app/releases/version.json",
                                                   "http://127.0.0.1:9/version.json");
}

std::string DRIVE_DOWNLOAD_URL() {
    auto v = platform::env("QUINT_DRIVE_DOWNLOAD_URL");
    return v && !v->empty() ? *v
                            : app::outside_default("https://drive.usercontent.google.com/download",
                                                   "http://127.0.0.1:9/download");
}

std::string DRIVE_DOWNLOAD_HOST() {
    // The authority (host and port) of the download endpoint.
    std::string url = DRIVE_DOWNLOAD_URL();
    const auto scheme = url.find("://");
    if (scheme != std::string::npos) url = url.substr(scheme + 3);
    // Unlike `host_of` this keeps the port, because `is_drive_ref` looks for the text as it stands
    // in a reference. With no path or query the whole rest is returned.
    return url.substr(0, url.find_first_of("/?#"));
}

std::vector<long long> _ver_tuple(std::string_view version) {
    std::vector<long long> key;
    while (true) {
        const auto dot = version.find('.');
        const std::string piece = app::trim(version.substr(0, dot));
        long long n = 0;
        // Up to 18 digits fit in a long long, so stoll cannot overflow; a longer piece counts as
        // 0, like an empty or non-numeric one.
        bool digits = !piece.empty() && piece.size() <= 18;
        for (char c : piece) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) n = std::stoll(piece);
        // Each piece adds an entry, even an empty one, so the list has at least one number. Lists
        // compare entry by entry: {1, 47} is above {1, 5}, and {1, 2, 0} is above {1, 2} because
        // it is longer.
        key.push_back(n);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return key;
}

std::string manifest_version(const app::Json& manifest) {
    // "0" becomes {0}, which is not greater than any list `_ver_tuple` can return, so a manifest
    // without a usable version does not offer an update.
    if (!manifest.is_object() || !manifest.contains("version")) return "0";
    const app::Json& v = manifest["version"];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return "0";
}

std::string _file_id(std::string_view ref) {
    // "/d/" wins over a query id: "/file/d/AbC_1/view?id=x" gives "AbC_1".
    if (auto id = id_after(ref, "/d/")) return *id;
    // The earlier of "?id=" and "&id=" that is followed by an id.
    std::optional<std::string> best;
    std::size_t best_at = std::string_view::npos;
    for (std::string_view marker : {"?id=", "&id="}) {
        for (std::size_t at = ref.find(marker); at != std::string_view::npos;
             at = ref.find(marker, at + 1)) {
            if (auto id = id_after(ref.substr(at), marker)) {
                // The position decides, not the order of the markers: in "?a=1&id=x?id=y" the
                // "&id=" comes first, so "x" replaces the "y" found before it.
                if (at < best_at) best_at = at, best = id;
                break;
            }
        }
    }
    return best ? *best : std::string(ref);
}

bool is_drive_ref(std::string_view ref) {
    // Anything that does not start with "http" is taken for a bare id, so an address with another
    // scheme is not fetched as such; it goes through `_file_id` into a query to Drive's endpoint.
    return !ref.starts_with("http") || ref.find(DRIVE_SHARE_HOST) != std::string_view::npos ||
           ref.find(DRIVE_DOWNLOAD_HOST()) != std::string_view::npos;
}

HttpHead _open(const std::string& ref, const std::function<void(const HttpHead&)>& on_head,
               const std::function<void(std::string_view)>& on_data, std::chrono::seconds timeout,
               const app::LogFn& log) {
    HttpOptions o;
    // The wait for a connection is kept within the caller's timeout when that is shorter than 20
    // seconds.
    o.connect_timeout = std::min<std::chrono::milliseconds>(CONNECT_TIMEOUT, timeout);
    o.timeout = timeout;
    o.on_redirect = redirect_rule(log);
    // Builds the head callback for one address. The status is checked before `on_head` runs, so an
    // error answer does not reach the caller's callback, which in a download opens the file and
    // may truncate it.
    auto checked_head = [&](const std::string& url) {
        return [&, url](const HttpHead& h) {
            raise_for_status(h, url);
            if (on_head) on_head(h);
        };
    };
    if (!is_drive_ref(ref)) return http_stream(ref, o, checked_head(ref), on_data);

    std::vector<std::pair<std::string, std::string>> query = {
        {"id", _file_id(ref)}, {"export", "download"}, {"confirm", "t"}};
    std::string url = with_query(DRIVE_DOWNLOAD_URL(), query);
    // An HTML answer is Drive's confirmation page instead of the file: kept aside to read
    // its form; anything else goes to the caller.
    bool page = false;
    std::string html;
    HttpHead head = http_stream(
        url, o,
        [&](const HttpHead& h) {
            // Set before the body arrives; the data callback relies on it to choose between the
            // page buffer and the caller. While it is a page, `on_head` is held back so that the
            // caller does not take it for the file.
            page = lower(h.content_type).find("text/html") != std::string::npos;
            if (!page) checked_head(url)(h);
        },
        [&](std::string_view piece) {
            if (!page) return on_data(piece);
            if (html.size() + piece.size() > MAX_FORM_BYTES)
                throw UpdateError("Drive page too large");
            html.append(piece);
        });
    if (!page) return head;
    const auto pairs = confirm_pairs(html);
    if (pairs.empty()) {
        // Not a form: the page is the answer, and the build checks reject it.
        checked_head(url)(head);
        // The head call above must come first: in a download it opens the file that this text is
        // written to.
        on_data(html);
        return head;
    }
    // The form's values replace those of the first query instead of being added twice. With
    // confirm=AB and uuid=7 on the page, "confirm=t" is dropped and the query ends as id, export,
    // confirm=AB, uuid=7.
    for (const auto& [name, value] : pairs) {
        // Clang before 16 cannot capture a structured binding, so the lambda takes a copy.
        std::erase_if(query, [&key = name](const auto& kv) { return kv.first == key; });
        query.emplace_back(name, value);
    }
    url = with_query(DRIVE_DOWNLOAD_URL(), query);
    // The second answer goes straight to the caller whatever its content type, so there is one
    // round of confirmation at most.
    return http_stream(url, o, checked_head(url), on_data);
}

std::optional<app::Json> check(const std::string& update_url, std::string_view current) {
    std::string body;
    // No log is passed, so redirects of the manifest are checked but not reported.
    _open(
        update_url, nullptr,
        [&](std::string_view piece) {
            if (body.size() + piece.size() > MAX_MANIFEST_BYTES)
                throw UpdateError("version.json is too large");
            body.append(piece);
        },
        CHECK_TIMEOUT);
    app::Json manifest;
    try {
        manifest = app::Json::parse(body);
    } catch (const app::Json::parse_error&) {
        throw UpdateError("version.json is not JSON");
    }
    // Text such as "[]" or "3" is valid JSON and gets past the parser, but has no fields to read.
    if (!manifest.is_object()) throw UpdateError("version.json is not a JSON object");
    // Strictly greater: the same version, or an older one, gives an absent result.
    if (_ver_tuple(manifest_version(manifest)) > _ver_tuple(current)) return manifest;
    return std::nullopt;
}

std::pair<std::uint64_t, std::uint64_t> _download_resumable(const std::string& url,
                                                            const fs::path& dest,
                                                            const app::LogFn& log,
                                                            app::Clock& clock,
                                                            std::uint64_t limit) {
    const bool drive = is_drive_ref(url);
    std::string last_err;
    for (int attempt = 1; attempt <= DOWNLOAD_ATTEMPTS; ++attempt) {
        try {
            // Lives inside the try block, so its stream is closed before a handler runs; the size
            // read from disk for the next attempt then includes what this one wrote.
            Sink sink;
            // Drive downloads start over on each attempt, because `_open` sends no Range header;
            // plain addresses continue after what the file already holds.
            std::uint64_t have = drive ? 0 : size_or_zero(dest);
            std::uint64_t clen_full = 0;
            auto on_head = [&](const HttpHead& h) {
                const bool partial = have > 0 && h.status == 206;
                // A 200 to a range request is the whole file: start again from 0.
                if (!partial) have = 0;
                // The length in a 206 answer covers only the remainder, so the bytes held are
                // added: 3,000,000 held and 2,000,000 announced make 5,000,000. Without a length
                // it stays 0, meaning unknown.
                if (h.content_length)
                    clen_full = have + static_cast<std::uint64_t>(*h.content_length);
                if (clen_full > limit) throw DownloadStopped(too_large(limit));
                // Opened only once the answer is known to be usable, so a failed request leaves
                // the bytes of earlier attempts in place.
                sink.open(dest, partial, have, limit);
            };
            auto on_data = [&](std::string_view piece) { sink.write(piece); };
            if (drive) {
                _open(url, on_head, on_data, DRIVE_TIMEOUT, log);
            } else {
                HttpOptions o;
                o.connect_timeout = CONNECT_TIMEOUT;
                o.stall_timeout = STALL_TIMEOUT;
                o.on_redirect = redirect_rule(log);
                // Offsets start at 0, so with `have` bytes held the first missing one is at offset
                // `have`.
                if (have > 0) o.headers.push_back("Range: bytes=" + std::to_string(have) + "-");
                http_stream(
                    url, o,
                    [&](const HttpHead& h) {
                        raise_for_status(h, url);
                        on_head(h);
                    },
                    on_data);
            }
            // `have` is the value `on_head` may have reset, so a full 200 answer does not count
            // the old bytes again.
            const std::uint64_t total = have + sink.count();
            // A body that ends early without a transport error is turned into a failure here, so
            // that it is retried too. An unknown length cannot be judged at this point; the caller
            // compares with the claimed size.
            if (clen_full > 0 && total < clen_full)
                throw UpdateError("short read " + std::to_string(total) + "/" +
                                  std::to_string(clen_full));
            return {total, clen_full};
        } catch (const DownloadStopped&) {
            // This handler must stand before the one for std::exception, a base of
            // `DownloadStopped`, which would otherwise retry failures that cannot mend.
            throw;
        } catch (const std::exception& e) {
            last_err = e.what();
            if (attempt == DOWNLOAD_ATTEMPTS) break;
            const std::uint64_t have = size_or_zero(dest);
            if (log)
                log("  connection slow — resuming from " + std::to_string(have / 1048576) +
                    "MB (try " + std::to_string(attempt + 1) + "/" +
                    std::to_string(DOWNLOAD_ATTEMPTS) + ")…");
            // Waits 1, 2, 3, 4, 5, 6 and 6 seconds after attempts one to seven, 27 in all; the
            // last failure leaves the loop without waiting.
            clock.sleep_for(std::chrono::seconds(std::min(6, attempt)), nullptr);
        }
    }
    throw UpdateError("Download failed after " + std::to_string(DOWNLOAD_ATTEMPTS) +
                      " tries on a weak connection: " + last_err);
}

std::string file_sha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UpdateError("cannot read " + platform::path_text(file));
    try {
        platform::Sha256 hash;
        std::vector<char> buf(1048576);
        while (in) {
            in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            // The last read usually comes up short and sets the fail state, yet its bytes still
            // count: a file of 2.5 MiB is hashed in pieces of 1, 1 and 0.5 MiB.
            if (in.gcount() > 0) hash.update({buf.data(), static_cast<std::size_t>(in.gcount())});
        }
        return hash.hex_digest();
    } catch (const platform::PlatformError& e) {
        throw UpdateError(e.what());
    }
}

namespace {

// Downloads into `fresh`, checks the build and hands it over; throws when it is not applied
// (the caller deletes `fresh` then).
void fetch_check_and_hand_over(const std::string& exe_url, const fs::path& fresh,
                               const fs::path& cur, const app::LogFn& log,
                               const std::optional<std::string>& expected_sha, bool is_installer,
                               const ReleaseClaim& claim, const std::string& key,
                               const std::string& signature, const UpdaterDeps& deps);

}  // namespace

void download_and_apply(const std::string& exe_url, const app::LogFn& log,
                        const std::optional<std::string>& expected_sha, bool is_installer,
                        const ReleaseClaim& claim, const UpdaterDeps& deps) {
    auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    if (app::trim(exe_url).empty())
        throw UpdateError("Update refused: version.json names no download address (url)." +
                          std::string(REFUSED_TAIL));
    // On Linux this throws, so a setup program is turned away before anything is fetched.
    if (is_installer) update_platform::require_installer_support();
    const fs::path cur =
        deps.executable.empty() ? update_platform::running_executable() : deps.executable;
    if (auto note = update_platform::package_manager_note(cur, deps))
        throw UpdateError("Update skipped: " + *note);
    // Placed in the program's own directory because the Linux hand-over renames it over the
    // running file, and a rename does not work across file systems.
    const fs::path fresh =
        cur.parent_path() / (is_installer ? "_update_setup.exe" : "_update_new.exe");
    // Needed for correctness, not just tidiness: `_download_resumable` would take a leftover file
    // for the start of this build and ask only for the rest.
    remove_quietly(fresh);
    // What can be refused without the build is refused before it is fetched.
    const std::string key = deps.public_key ? *deps.public_key : release_public_key();
    if (key.empty())
        throw UpdateError(
            "Update refused: this build holds no release key, so no download can be checked." +
            std::string(REFUSED_TAIL));
    // A bare Drive id has no scheme to check, so for Drive references the endpoint that will
    // really be contacted is checked instead.
    const std::string fetched_from = is_drive_ref(exe_url) ? DRIVE_DOWNLOAD_URL() : exe_url;
    if (!is_allowed_download_url(fetched_from))
        throw UpdateError("Update refused: the download address must start with https:// (" +
                          fetched_from + ")." + std::string(REFUSED_TAIL));
    const auto signature =
        claim.signature ? from_hex(app::trim(*claim.signature)) : std::optional<std::string>();
    // Covers a signature that is missing, not hexadecimal or empty; the message says "readable"
    // for the last two, where the manifest did name one.
    if (!signature || signature->empty())
        throw UpdateError(
            "Update refused: the download is not signed by Quintvale (version.json names no " +
            std::string(claim.signature ? "readable " : "") + "signature)." +
            std::string(REFUSED_TAIL));
    say("Downloading update...");
    // Whatever fails from here on, nothing downloaded stays beside the program.
    try {
        fetch_check_and_hand_over(exe_url, fresh, cur, log, expected_sha, is_installer, claim, key,
                                  *signature, deps);
    } catch (...) {
        remove_quietly(fresh);
        throw;
    }
}

namespace {

void fetch_check_and_hand_over(const std::string& exe_url, const fs::path& fresh,
                               const fs::path& cur, const app::LogFn& log,
                               const std::optional<std::string>& expected_sha, bool is_installer,
                               const ReleaseClaim& claim, const std::string& key,
                               const std::string& signature, const UpdaterDeps& deps) {
    auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    // A claimed size is also the ceiling, so a build that is too long stops during the download
    // and one that is too short is caught below.
    const std::uint64_t limit = claim.size ? *claim.size : MAX_BUILD_BYTES;
    auto [total, clen] = _download_resumable(exe_url, fresh, log,
                                             deps.clock ? *deps.clock : app::real_clock(), limit);
    auto reject = [&](const std::string& why) { throw UpdateError(why); };
    // Uses the claimed size when the server gave no length, or one that was met although the claim
    // is larger. With 5,000,000 claimed, 3,000,000 received and `clen` 0, `clen` becomes 5,000,000
    // and the next test rejects the file. A body shorter than the server's own length has already
    // failed in `_download_resumable`.
    if (claim.size && total < *claim.size && clen <= total) clen = *claim.size;
    if (clen > 0 && total < clen)
        reject("Download incomplete (" + std::to_string(total) + " of " + std::to_string(clen) +
               " bytes). Update skipped — your current version is unchanged. Try again on a stable "
               "network.");
    // Also ensures that the file is longer than the magic bytes read next.
    if (total < MIN_BUILD_BYTES)
        reject("Download too small (got HTML instead of the exe?). Update skipped.");
    std::string head(update_platform::exe_magic().size(), '\0');
    {
        std::ifstream in(fresh, std::ios::binary);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
    }
    if (head != update_platform::exe_magic())
        reject("Download corrupt (not a valid exe). Update skipped.");
    // Read back from disk, so the digest covers the file as joined from several attempts, not just
    // the last one.
    const std::string digest = file_sha256(fresh);
    // A manifest without a digest is refused in the same way as a wrong one.
    if (!expected_sha || lower(app::trim(*expected_sha)) != digest)
        reject(
            "Checksum mismatch — download was corrupted. Update skipped, your current version is "
            "safe. Please try "
            "again.");
    // The statement is built from the size and digest measured here, with only the version taken
    // from the manifest, so a signature made for another build, version or kind does not verify.
    if (!platform::verify_p256_signature(
            key, release_statement(claim.version, total, digest, is_installer), signature))
        reject(
            "Update refused: the download is not signed by Quintvale (its signature does not "
            "match this build of version " +
            claim.version + ")." + std::string(REFUSED_TAIL));
    say("Downloaded. Restarting to apply...");
    // Must stay last, since on Linux it replaces the program file at once. The helper it starts
    // waits for this process to end, so the new build runs only after the caller exits.
    update_platform::hand_over(fresh, cur, is_installer, deps);
}

}  // namespace

}  // namespace net
