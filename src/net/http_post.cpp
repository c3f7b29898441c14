// POST requests of the HTTP library (the notices' webhook and bot calls).
#include <curl/curl.h>

#include <mutex>

#include "app/sealed.hpp"
#include "net/http.hpp"

namespace net {

namespace {

// libcurl holds a pointer to this while the transfer runs, and `out` points to the body of the
// response being built, so both must outlive the perform call.
struct PostBody {
    std::string* out;
    std::size_t max;
    bool too_big = false;
};

std::size_t keep_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto& b = *static_cast<PostBody*>(user);
    // A body of exactly `max` bytes is kept. Returning 0 makes libcurl end with a write error, and
    // too_big records that the size was the cause.
    if (b.out->size() + size * n > b.max) {
        b.too_big = true;
        return 0;
    }
    b.out->append(data, size * n);
    return size * n;
}

// The host of an address, for error texts that must not show the address itself.
std::string host_of(const std::string& url) {
    auto start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    auto end = url.find_first_of("/?#", start);
    std::string host =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // What stands before the last @ can be a name and password, so it is cut: user:pw@host:8080/x
    // gives host:8080.
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    return host;
}

}  // namespace

HttpResponse http_post(const std::string& url, std::string_view body,
                       const std::string& content_type, const HttpOptions& options,
                       std::size_t max_body) {
    if (const std::string why = sealed_refusal_of(url); !why.empty())
        throw HttpError("POST to " + host_of(url) + ": " + why);
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* h = curl_easy_init();
    if (!h) throw HttpError("could not start an HTTP request");
    // Frees the header list and the handle on every way out, the throws included.
    struct Cleanup {
        CURL* h;
        curl_slist* headers = nullptr;
        ~Cleanup() {
            curl_slist_free_all(headers);
            curl_easy_cleanup(h);
        }
    } cleanup{h};
    cleanup.headers = curl_slist_append(cleanup.headers, ("Content-Type: " + content_type).c_str());
    for (const auto& header : options.headers)
        cleanup.headers = curl_slist_append(cleanup.headers, header.c_str());

    HttpResponse r;
    PostBody sink{&r.body, max_body};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed: a 3xx status goes back to the caller, and the sealed check above
    // has only this one address to cover.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // The star exempts every host from proxies, so one named in the environment is not used
    // either.
    if (app::sealed()) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Quintvale");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes, so what `body` views must stay in place until the perform
    // call returns. The size is given because a string_view need not end in a zero byte.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cleanup.headers);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(h);
    const std::string where = "POST to " + host_of(url);
    // Tested before rc, which would only say that writing failed.
    if (sink.too_big)
        throw HttpError(where + ": answer larger than " + std::to_string(max_body) + " bytes");
    if (rc != CURLE_OK)
        throw HttpError(where + ": " +
                        (rc == CURLE_URL_MALFORMAT ? std::string("malformed address")
                         : error[0]                ? std::string(error)
                                                   : std::string(curl_easy_strerror(rc))));
    // Of the head, only the status is filled, and judging it is left to the caller.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.head.status);
    return r;
}

}  // namespace net
