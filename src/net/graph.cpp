/*
 * Reads a page's figures and the texts of its posts from the Graph API. Both readers take one
 * path: the token joins the query, the GET is made, and the answer is parsed and checked for a
 * reported error before a field is read. Failures come in two kinds, UploadError for what the API
 * answered and HttpError for the transport, and the statistics reader depends on that split to log
 * the first and pass on the second. Texts that could hold the token are redacted before they are
 * thrown.
 */
#include "net/graph.hpp"

#include <chrono>

#include "app/sealed.hpp"
#include "net/http.hpp"
#include "platform/system.hpp"

namespace net {

namespace {

constexpr auto GRAPH_TIMEOUT = std::chrono::seconds(30);

// The total limit includes the time to connect: a connection that takes 25 seconds leaves 5 for
// the answer.
HttpOptions graph_options() {
    HttpOptions o;
    o.connect_timeout = GRAPH_TIMEOUT;
    o.timeout = GRAPH_TIMEOUT;
    return o;
}

// The decoded body of a Graph answer, or the error it reports. Texts that could carry the
// token (an address with its query, a message that quotes it) have it removed.
app::Json _check(const HttpResponse& r, const std::string& url, const std::string& token) {
    // Broken JSON gives a discarded value here, not an exception. The HTTP status is looked at
    // only in that case, so a 400 whose JSON body holds an error is reported with the API's own
    // code and message.
    app::Json body = app::Json::parse(r.body, nullptr, false);
    if (body.is_discarded()) {
        if (r.head.status >= 400) throw HttpStatusError(r.head.status, redact(url, token));
        throw UploadError("Non-JSON response (HTTP " + std::to_string(r.head.status) + ")");
    }
    if (body.is_object() && body.contains("error")) {
        const app::Json& err = body["error"];
        std::string code = "?";
        std::string msg = "Unknown error";
        if (err.is_object()) {
            // Code 190 with the message "Expired" gives "FB error 190: Expired"; a missing or null
            // code leaves "?".
            if (err.contains("code") && !err["code"].is_null())
                code =
                    err["code"].is_string() ? err["code"].get<std::string>() : err["code"].dump();
            if (err.contains("message") && err["message"].is_string())
                msg = err["message"].get<std::string>();
        }
        throw UploadError(redact("FB error " + code + ": " + msg, token));
    }
    return body;
}

// One GET of the Graph API, checked.
app::Json graph_get(const std::string& path, std::vector<std::pair<std::string, std::string>> query,
                    const std::string& token) {
    // The query is a copy, so the caller's list never receives the token.
    query.emplace_back("access_token", token);
    const std::string url = with_query(GRAPH() + path, query);
    HttpResponse r;
    try {
        r = http_get(url, graph_options());
    } catch (const HttpError& e) {
        // Whatever subclass was caught, a plain HttpError leaves here. _check runs outside the try
        // block, so its HttpStatusError keeps its type.
        throw HttpError(redact(e.what(), token));
    }
    return _check(r, url, token);
}

}  // namespace

// The environment is read at each call. An origin set there should have no final slash, since one
// is added before the version.
std::string GRAPH() {
    auto origin = platform::env("QUINT_GRAPH_ORIGIN");
    return (origin && !origin->empty() ? *origin
                                       : app::outside_default("https://graph.facebook.com")) +
           "/" + GRAPH_VERSION;
}

app::Json get_page_analytics(const std::string& page_id, const std::string& token,
                             const app::LogFn& log) {
    app::Json out = app::Json::object();
    if (token.empty() || token == "browser") return out;
    auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    const std::string page = "/" + url_encode(page_id);
    try {
        const app::Json d = graph_get(page, {{"fields", "followers_count,fan_count"}}, token);
        app::Json followers;
        if (d.is_object()) {
            if (d.contains("followers_count")) followers = d["followers_count"];
            // A null, zero or false followers_count counts as no figure: 0 beside a fan_count of
            // 1200 gives 1200. A zero with no fan_count beside it is still recorded as 0.
            const bool none = followers.is_null() ||
                              (followers.is_number() && followers.get<double>() == 0) ||
                              followers == false || followers == "";
            if (none && d.contains("fan_count")) followers = d["fan_count"];
        }
        if (!followers.is_null()) out["followers"] = followers;
    } catch (const UploadError& e) {
        say(std::string("  followers: ") + e.what());
    }
    const std::pair<const char*, const char*> metrics[] = {{"engagement", "page_post_engagements"},
                                                           {"video_views", "page_video_views"}};
    // Each metric has its own try block, so an UploadError for one is logged and the next is still
    // asked. An HttpError is not caught here and ends the whole call.
    for (const auto& [key, metric] : metrics) {
        try {
            const app::Json d =
                graph_get(page + "/insights", {{"metric", metric}, {"period", "day"}}, token);
            if (!d.is_object() || !d.contains("data") || !d["data"].is_array() || d["data"].empty())
                continue;
            const app::Json& first = d["data"][0];
            if (!first.is_object() || !first.contains("values") || !first["values"].is_array() ||
                first["values"].empty())
                continue;
            // The last entry of the series is the figure: values of 5, 7 and 9 give 9.
            const app::Json& last = first["values"].back();
            if (last.is_object() && last.contains("value")) out[key] = last["value"];
        } catch (const UploadError& e) {
            say(std::string("  ") + metric + " (day): " + e.what());
        }
    }
    return out;
}

std::vector<std::string> page_post_texts(const std::string& page_id, const std::string& token,
                                         const std::string& edge) {
    if (token.empty() || token == "browser") throw UploadError("no Graph token for this Page");
    // The same choice must decide the field asked for and the field read below, or each item would
    // be skipped.
    const bool reels = edge == "video_reels";
    const app::Json d = graph_get("/" + url_encode(page_id) + "/" + url_encode(edge),
                                  {{"fields", reels ? "description" : "message"}}, token);
    std::vector<std::string> out;
    if (!d.is_object() || !d.contains("data") || !d["data"].is_array()) return out;
    // Items without a text are skipped, so the result can be shorter than the list. Only this one
    // answer is read; no further page is asked for.
    for (const auto& item : d["data"]) {
        if (!item.is_object()) continue;
        auto it = item.find(reels ? "description" : "message");
        if (it != item.end() && it->is_string()) out.push_back(it->get<std::string>());
    }
    return out;
}

}  // namespace net
