/*
 * Runs GET requests on libcurl and holds the URL and redaction helpers that go with them.
 * HttpSession keeps one handle for many gets, http_stream wraps a session for a single request,
 * and http_get collects that request's body up to a limit. During a transfer libcurl calls
 * on_header and on_body, which share one Transfer: header lines build the head of the latest
 * answer, and the head goes to the caller once, before the first body piece. A callback ends the
 * transfer by returning 0 and leaves the reason in the Transfer, which get turns into a result or
 * an exception after libcurl has returned.
 */
#include "net/http.hpp"

#include <curl/curl.h>

#include <cctype>
#include <exception>
#include <mutex>

#include "app/json_util.hpp"
#include "app/sealed.hpp"

namespace net {

namespace {

// call_once keeps sessions started on different threads from running the initialisation side by
// side.
void curl_global() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, which bytes above 0x7f have where char is signed;
    // hence the cast.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The host libcurl will connect to for `url`, resolved against `base` when it is relative;
// the whole text when libcurl cannot read it (the request then fails in libcurl).
std::string curl_host(const std::string& url, const std::string& base = "") {
    // The destructor frees the URL handle on each of the early returns below.
    struct Url {
        CURLU* u = curl_url();
        ~Url() { curl_url_cleanup(u); }
    } parsed;
    if (!parsed.u) return url;
    // With the base set first, libcurl resolves a relative `url` against it in the next call.
    if (!base.empty() && curl_url_set(parsed.u, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return url;
    if (curl_url_set(parsed.u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
    char* host = nullptr;
    if (curl_url_get(parsed.u, CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return url;
    // libcurl allocated the host text, so it is copied before it is given back with curl_free.
    std::string out = host;
    curl_free(host);
    return out;
}

// What the callbacks of one transfer share.
struct Transfer {
    HttpHead head;
    bool head_sent = false;
    bool stopped = false;
    const std::function<void(const HttpHead&)>* on_head = nullptr;
    const std::function<bool(std::string_view)>* on_data = nullptr;
    const HttpOptions* options = nullptr;
    std::string url;  // the address the current answer comes from
    std::exception_ptr failure;
    // Sealed: a redirect to a host that is not loopback ends the transfer before it is followed.
    bool sealed = false;

    void send_head() {
        if (head_sent) return;
        // Set before the call, so a callback that throws is not called a second time. The function
        // itself may be empty, as it is for http_get.
        head_sent = true;
        if (*on_head) (*on_head)(head);
    }
};

// `location` made absolute against the address `base` it was answered from.
std::string resolve_location(const std::string& base, const std::string& location) {
    if (location.find("://") != std::string::npos) return location;
    const auto scheme_end = base.find("://");
    if (scheme_end == std::string::npos) return location;
    // A location that starts with two slashes names its own host and takes only the scheme and
    // colon from the base.
    if (location.starts_with("//")) return base.substr(0, scheme_end + 1) + location;
    const auto path_at = base.find('/', scheme_end + 3);
    const std::string origin = base.substr(0, path_at);
    if (location.starts_with("/")) return origin + location;
    const std::string path = path_at == std::string::npos ? "/" : base.substr(path_at);
    // The last path segment is replaced: path /a/b with location c gives /a/c. A base without a
    // path counts as /, which gives /c.
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// libcurl calls this for each header line. A return other than the byte count aborts the transfer,
// so lines of no interest still return the full size.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // The status line arrives before the other headers, so this status belongs to the answer that
    // carries the Location. libcurl sends the next request only after these headers, so a refusal
    // here comes before the new host is contacted.
    if (t.head.status >= 300 && t.head.status < 400) {
        std::string_view l(data, size * n);
        if (l.size() > 9 && lower(l.substr(0, 9)) == "location:") {
            try {
                const std::string to = resolve_location(t.url, app::trim(l.substr(9)));
                // The caller's rule first (its refusal names the redirect), then the seal.
                if (t.options && t.options->on_redirect) t.options->on_redirect(t.url, to);
                if (t.sealed) {
                    const std::string why = app::sealed_refusal(curl_host(to, t.url));
                    if (!why.empty())
                        throw HttpError("GET " + redact_url(t.url) + ": redirect refused: " + why);
                }
                // In a chain of redirects, each Location is resolved against the address that
                // answered with it, not against the first one.
                t.url = to;
            } catch (...) {
                // As in on_body: kept, the transfer aborted, rethrown after it.
                t.failure = std::current_exception();
                return 0;
            }
        }
    }
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        // Every answer of a redirect chain starts a new head; the last one is kept.
        t.head = HttpHead{};
        // "HTTP/1.1 302 Found" has its first space at index 8, and the three characters after it
        // give 302.
        auto sp = line.find(' ');
        if (sp != std::string_view::npos)
            t.head.status = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
        return size * n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * n;
    const std::string name = lower(line.substr(0, colon));
    const std::string value = app::trim(line.substr(colon + 1));
    if (name == "content-type") {
        t.head.content_type = value;
    } else if (name == "content-disposition") {
        t.head.content_disposition = value;
    } else if (name == "content-range") {
        t.head.content_range = value;
    } else if (name == "content-length") {
        try {
            // stoll throws for text that is not a number and for one too large to hold; the length
            // is then left unset.
            t.head.content_length = std::stoll(value);
        } catch (const std::exception&) {
            t.head.content_length.reset();
        }
    }
    return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    try {
        // libcurl drops the body of a redirect it follows, so this is the head of the final
        // answer. Its effective_url is not filled yet, because get reads that after the transfer.
        t.send_head();
        if ((*t.on_data)(std::string_view(data, size * n))) return size * n;
        t.stopped = true;
        return 0;
    } catch (...) {
        // Exceptions cannot cross libcurl's C frames: kept, the transfer aborted, rethrown.
        t.failure = std::current_exception();
        return 0;
    }
}

}  // namespace

HttpStatusError::HttpStatusError(long status, const std::string& url)
    : HttpError("HTTP " + std::to_string(status) + " for " + redact_url(url)), status_(status) {}

// Sets the options that stay the same for the life of the handle; get sets those that belong to
// one request.
HttpSession::HttpSession(HttpSessionOptions options) : options_(std::move(options)) {
    curl_global();
    CURL* h = curl_easy_init();
    if (!h) throw HttpError("could not start an HTTP request");
    handle_ = h;
    // Keeps libcurl from using signals for its timeouts, which does not go together with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.max_redirects);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
    // Turns on libcurl's cookie engine, so cookies received in one get are sent with later ones of
    // this session.
    if (options_.keep_cookies) curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
}

HttpSession::~HttpSession() {
    curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpSession::Result HttpSession::get(const std::string& url, const HttpOptions& options,
                                     const std::function<void(const HttpHead&)>& on_head,
                                     const std::function<bool(std::string_view)>& on_data) {
    // This covers the first address only; on_header checks the target of each redirect.
    if (const std::string why = sealed_refusal_of(url); !why.empty())
        throw HttpError("GET " + redact_url(url) + ": " + why);
    CURL* h = static_cast<CURL*>(handle_);
    struct Headers {
        curl_slist* list = nullptr;
        ~Headers() { curl_slist_free_all(list); }
    } headers;
    for (const auto& header : options.headers)
        headers.list = curl_slist_append(headers.list, header.c_str());

    Transfer t;
    // The Transfer holds pointers to the caller's callbacks and options, and libcurl holds one to
    // the Transfer, so all of them must live until the perform call returns.
    t.on_head = &on_head;
    t.on_data = &on_data;
    t.sealed = app::sealed();
    t.options = &options;
    t.url = url;
    // Sealed, no proxy of the environment is used (it would be a host off this machine).
    curl_easy_setopt(h, CURLOPT_NOPROXY, t.sealed ? "*" : nullptr);
    char error[CURL_ERROR_SIZE] = {};
    const std::string range = std::to_string(options.range_from) + "-";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // A range_from of 500 asks for "500-", the content from byte 500 on. The handle keeps its
    // options between gets, so null must clear a range left by an earlier one.
    curl_easy_setopt(h, CURLOPT_RANGE, options.range_from > 0 ? range.c_str() : nullptr);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    // A stall is a speed below 1 byte a second for the whole stall time. The zeros switch off a
    // watch that an earlier get set.
    const bool watch_stall = options.stall_timeout.count() > 0;
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, watch_stall ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     watch_stall ? static_cast<long>(options.stall_timeout.count()) : 0L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(h);
    // The error buffer and the header list end with this call while the handle lives on, so it
    // must let go of both.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    // An abort by a callback also appears in rc as a write error. The kept exception therefore
    // comes first, then a stop asked for by on_data, and rc is judged last.
    if (t.failure) std::rethrow_exception(t.failure);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    t.head.effective_url = effective ? effective : "";
    if (t.stopped) return {t.head, true};
    if (rc != CURLE_OK) {
        const std::string why = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
        // libcurl's own texts may quote the address; the token goes before it is shown.
        const std::string text = "GET " + redact_url(url) + ": " + redact_url(why);
        if (rc == CURLE_RANGE_ERROR) throw HttpRangeError(text);
        throw HttpError(text);
    }
    // An answer without a body never reaches on_body, so its head is handed over here.
    t.send_head();
    return {t.head, false};
}

HttpHead http_stream(const std::string& url, const HttpOptions& options,
                     const std::function<void(const HttpHead&)>& on_head,
                     const std::function<void(std::string_view)>& on_data) {
    // The session lives for this call only, so neither connection nor cookies carry over to the
    // next.
    HttpSession session;
    return session
        .get(url, options, on_head,
             [&](std::string_view piece) {
                 on_data(piece);
                 return true;
             })
        .head;
}

// An answer with an error status is returned like any other; raise_for_status turns it into an
// exception where that is wanted.
HttpResponse http_get(const std::string& url, const HttpOptions& options, std::size_t max_body) {
    HttpResponse r;
    r.head = http_stream(url, options, nullptr, [&](std::string_view piece) {
        // Checked before the piece is added: with a limit of 10 and 8 bytes held, 2 more fit and 3
        // throw. on_body keeps the exception and get rethrows it.
        if (r.body.size() + piece.size() > max_body)
            throw HttpError("GET " + redact_url(url) + ": answer larger than " +
                            std::to_string(max_body) + " bytes");
        r.body.append(piece);
    });
    return r;
}

std::string sealed_refusal_of(const std::string& url) {
    return app::sealed_refusal(curl_host(url));
}

void raise_for_status(const HttpHead& head, const std::string& url) {
    if (head.status >= 400) throw HttpStatusError(head.status, url);
}

std::string url_encode(std::string_view s) {
    return app::percent_encode(s);
}

std::string with_query(const std::string& base,
                       const std::vector<std::pair<std::string, std::string>>& query) {
    std::string out = base;
    // A base that already has a query is continued: p?a=1 with b=2 gives p?a=1&b=2.
    char sep = base.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [k, v] : query) {
        out += sep;
        out += url_encode(k) + "=" + url_encode(v);
        sep = '&';
    }
    return out;
}

std::string redact_url(std::string_view url) {
    static constexpr std::string_view key = "access_token=";
    std::string out(url);
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        // The name must begin a parameter, so my_access_token= is passed over.
        if (at > 0 && out[at - 1] != '?' && out[at - 1] != '&') continue;
        const std::size_t from = at + key.size();
        // The text may be a message around an address, so the value also ends at a blank or a
        // quote: ?access_token=abc&x=1 becomes ?access_token=***&x=1.
        const std::size_t to = out.find_first_of("&# \t\r\n'\"", from);
        out.replace(from, (to == std::string::npos ? out.size() : to) - from, "***");
    }
    return out;
}

std::string redact(std::string text, std::string_view secret) {
    // An empty secret would match at every position, and the loop below would not end.
    if (secret.empty()) return text;
    // The search goes on behind the three stars, so a secret that is itself a star does not match
    // its own replacement.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

}  // namespace net
