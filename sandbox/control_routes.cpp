// The control addresses (for tests and for trying behaviours by hand) and the embedded
// scripts, styles and images.
#include <httplib.h>

#include "assets.hpp"
#include "http_util.hpp"
#include "page_rows.hpp"
#include "routes.hpp"
#include "site_state.hpp"

namespace sandbox {
namespace {

// Lets a test change, reset and read back the SiteState that the site's pages work from, and
// serves the embedded files by name. add_control_routes ties each address to its handler; those
// that touch the state hold it by reference, so it must outlive the server. The control addresses
// ask for no sign-in, whereas the scroll report needs one because it is noted under a user. Files
// get their type from the ending of their name, with plain bytes as the fallback.
std::string content_type(std::string_view name) {
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".svg")) return "image/svg+xml";
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    return "application/octet-stream";
}

// GET /__control/set?key=value&...: applies every pair; answers with the switches as they
// now stand and the reasons of the pairs that were refused.
void set_controls(const httplib::Request& req, httplib::Response& res, SiteState& state) {
    app::Json errors = app::Json::array();
    // A refused pair does not stop the others or undo them: with one good and one bad pair the
    // good one stays set, though the answer is 400 with "ok" false.
    for (const auto& [key, value] : req.params) {
        std::string err = state.set(key, value);
        if (!err.empty()) errors.push_back(err);
    }
    send_json(
        res, {{"ok", errors.empty()}, {"errors", errors}, {"controls", state.controls().to_json()}},
        errors.empty() ? 200 : 400);
}

}  // namespace

void add_control_routes(httplib::Server& server, SiteState& state) {
    server.Get("/__control/set", [&state](const httplib::Request& req, httplib::Response& res) {
        set_controls(req, res, state);
    });
    // Shared by GET and POST, so a reset works from a browser's address bar as well as from a
    // test.
    auto reset = [&state](const httplib::Request&, httplib::Response& res) {
        state.reset();
        send_json(res, {{"ok", true}});
    };
    server.Get("/__control/reset", reset);
    server.Post("/__control/reset", reset);
    server.Get("/__control/state", [&state](const httplib::Request&, httplib::Response& res) {
        send_json(res, state.controls().to_json());
    });
    server.Get("/__control/published", [&state](const httplib::Request&, httplib::Response& res) {
        send_json(res, state.publications());
    });
    server.Get("/__control/comments", [&state](const httplib::Request&, httplib::Response& res) {
        send_json(res, state.comments());
    });
    server.Get("/__control/created", [&state](const httplib::Request&, httplib::Response& res) {
        send_json(res, state.created_pages());
    });
    server.Get("/__control/scrolls", [&state](const httplib::Request&, httplib::Response& res) {
        send_json(res, state.scrolls());
    });
    server.Get("/__control/visits", [&state](const httplib::Request&, httplib::Response& res) {
        send_json(res, state.visits());
    });
    // What the feed and reels pages report while they are scrolled.
    server.Get("/__scrolled", [&state](const httplib::Request& req, httplib::Response& res) {
        std::string user = signed_in_user(req), mode = req.get_param_value("mode");
        std::string y = req.get_param_value("y");
        // The length limit keeps std::stoll below from throwing: the largest value let through,
        // 999999999999, fits a long long with room to spare.
        if (user.empty() || (mode != "feed" && mode != "reels") || !digits_only(y) || y.size() > 12)
            return send_json(res, {{"ok", false}}, 400);
        state.note_scroll(user, mode, std::stoll(y));
        send_json(res, {{"ok", true}});
    });
    server.Get("/__control/pages", [&state](const httplib::Request& req, httplib::Response& res) {
        std::string user = req.get_param_value("user");
        // An explicit user comes first, so a test can ask for any account's pages without signing
        // in as it.
        if (user.empty()) user = signed_in_user(req);
        if (!digits_only(user)) return send_json(res, {{"error", "user must be an id"}}, 400);
        send_json(res, page_rows(state.pages_of(user), origin_of(req)));
    });
    // The pattern allows no slash, so a name is always a single file name and never a path.
    server.Get(R"(/__assets/([A-Za-z0-9_.\-]+))",
               [](const httplib::Request& req, httplib::Response& res) {
                   std::string name = req.matches[1];
                   auto data = find_asset(name);
                   if (!data) {
                       res.status = 404;
                       res.set_content("no such file", "text/plain");
                       return;
                   }
                   // Keeps the browser from storing the file, so each page load gets the copy
                   // compiled into the running program.
                   res.set_header("Cache-Control", "no-store");
                   res.set_content(std::string(*data), content_type(name));
               });
}

}  // namespace sandbox
