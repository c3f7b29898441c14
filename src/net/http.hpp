// The program's one wrapper over libcurl (the network utilities and the Drive client):
// GETs with time-outs, streamed bodies, custom headers, redirects, byte ranges, and
// sessions that keep cookies from one request to the next. In sealed mode (app/sealed.hpp) a
// request or a redirect to a host that is not loopback fails at once with HttpError
// ("sealed: refusing to reach HOST (not loopback)"), and no proxy is used. Addresses in error texts
// have the value of every access_token parameter removed, so a token never reaches a log line.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// A request that did not complete: no connection, a time-out, a transfer cut short.
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An answer with an HTTP error status (400 and above).
class HttpStatusError : public HttpError {
  public:
    HttpStatusError(long status, const std::string& url);
    long status() const { return status_; }

  private:
    long status_;
};

struct HttpOptions {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
    // The whole request; zero for none.
    std::chrono::milliseconds timeout{0};
    // A transfer that moves no byte for this long is given up; zero for never.
    std::chrono::seconds stall_timeout{0};
    // Extra request headers, "Name: value".
    std::vector<std::string> headers;
    // Above zero: only the bytes from this offset on are asked for (a resumed download).
    long long range_from = 0;
    // Sees every redirect before it is followed: the address it came from and the one it
    // goes to (made absolute). An exception it throws ends the transfer there and reaches
    // the caller.
    std::function<void(const std::string& from, const std::string& to)> on_redirect;
};

// An answer that cannot continue a download at the offset asked for.
class HttpRangeError : public HttpError {
  public:
    using HttpError::HttpError;
};

// The final answer's status line and the headers a caller looks at.
struct HttpHead {
    long status = 0;
    std::string content_type, content_disposition, content_range;
    std::optional<long long> content_length;
    // The address that answered, after redirects.
    std::string effective_url;
};

struct HttpSessionOptions {
    std::string user_agent = "Quintvale";
    // Cookies set by one answer go with the later requests of the session (in memory only).
    bool keep_cookies = false;
    long max_redirects = 10;
};

// Requests made one after another on one connection pool and, when asked, one cookie jar
// (a page, then its form, then the file). Not for use by two threads at once.
class HttpSession {
  public:
    explicit HttpSession(HttpSessionOptions options = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // GETs `url`, handing the body to `on_data` piece by piece; `on_data` returning false
    // ends the transfer quietly (`stopped` is then true). `on_head` as for http_stream.
    // Transport failures throw HttpError (HttpRangeError for a refused range).
    struct Result {
        HttpHead head;
        bool stopped = false;
    };
    Result get(const std::string& url, const HttpOptions& options,
               const std::function<void(const HttpHead&)>& on_head,
               const std::function<bool(std::string_view)>& on_data);

  private:
    HttpSessionOptions options_;
    void* handle_;
};

struct HttpResponse {
    HttpHead head;
    std::string body;
};

// GETs `url` and keeps the body (at most `max_body` bytes, else HttpError). Any status is
// returned; transport failures throw HttpError.
HttpResponse http_get(const std::string& url, const HttpOptions& options = {},
                      std::size_t max_body = 64 * 1024 * 1024);

// GETs `url` and hands the body to `on_data` piece by piece. `on_head` sees the final
// answer's head before the first piece (also for an empty body). An exception thrown by
// either ends the transfer and reaches the caller. Transport failures throw HttpError.
HttpHead http_stream(const std::string& url, const HttpOptions& options,
                     const std::function<void(const HttpHead&)>& on_head,
                     const std::function<void(std::string_view)>& on_data);

// In sealed mode and when the host libcurl reads from `url` is not loopback, the refusal
// ("sealed: refusing to reach HOST (not loopback)"); empty otherwise.
std::string sealed_refusal_of(const std::string& url);

// Throws HttpStatusError when the status is an error status.
void raise_for_status(const HttpHead& head, const std::string& url);

// Percent-encodes every byte outside the unreserved set.
std::string url_encode(std::string_view s);
// `base` with the pairs appended as a percent-encoded query ("?" or "&" as needed).
std::string with_query(const std::string& base,
                       const std::vector<std::pair<std::string, std::string>>& query);
// `url` with the value of every access_token parameter replaced by "***".
std::string redact_url(std::string_view url);
// `text` with every occurrence of `secret` replaced by "***" (nothing when secret is empty).
std::string redact(std::string text, std::string_view secret);

}  // namespace net

namespace net {

// POSTs `body` with the given Content-Type to `url` and keeps the answer (at most
// `max_body` bytes). Redirects are not followed: a POST is never repeated elsewhere. Any
// status is returned; transport failures throw HttpError, whose text names the host but
// not the address (a webhook's or a bot's address holds its secret).
HttpResponse http_post(const std::string& url, std::string_view body,
                       const std::string& content_type, const HttpOptions& options = {},
                       std::size_t max_body = 1024 * 1024);

}  // namespace net
