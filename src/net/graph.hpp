// Statistics of pages reached with a Graph API page access token: the follower count and
// two daily insight metrics, each asked separately so that a figure the token may not
// read does not spoil the others.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "app/json.hpp"

namespace net {

inline constexpr const char* GRAPH_VERSION = "v21.0";

// The Graph API's origin (QUINT_GRAPH_ORIGIN when set), "/" and GRAPH_VERSION.
std::string GRAPH();

// An error the Graph API reported, or an answer that is not JSON. Its message never holds
// the access token.
class UploadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The page statistics record: `followers`, `engagement`, `video_views`, each present only
// when it was read. No request for an empty or "browser" token. Graph errors are logged
// and leave the figure absent; transport failures reach the caller.
app::Json get_page_analytics(const std::string& page_id, const std::string& token,
                             const app::LogFn& log);

// The texts of a Page's newest posts on one edge of the Graph API: "published_posts" and
// "scheduled_posts" (their `message`) or "video_reels" (their `description`), newest
// first. Throws UploadError for an error the Graph reports, and transport errors as they
// come; an empty or "browser" token throws UploadError without a request.
std::vector<std::string> page_post_texts(const std::string& page_id, const std::string& token,
                                         const std::string& edge);

}  // namespace net
