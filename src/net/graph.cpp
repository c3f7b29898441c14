#include "net/graph.hpp"

#include "platform/platform.hpp"

namespace net {

std::string GRAPH() {
    auto origin = platform::env("QUINT_GRAPH_ORIGIN");
    return (origin && !origin->empty() ? *origin : std::string("https://graph.facebook.com")) + "/" + GRAPH_VERSION;
}

// The requests are not made yet in this build: every figure stays absent.
app::Json get_page_analytics(const std::string&, const std::string&, const app::LogFn&) {
    return app::Json::object();
}

}  // namespace net
