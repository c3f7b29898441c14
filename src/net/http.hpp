// One small wrapper over libcurl for the network utilities: plain GETs with time-outs,
// streamed bodies, custom headers and redirects. Addresses in error texts have the value
// of every access_token parameter removed, so a token never reaches a log line.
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
};

// The final answer's status line and the headers a caller looks at.
struct HttpHead {
    long status = 0;
    std::string content_type;
    std::optional<long long> content_length;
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
