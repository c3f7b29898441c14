// The social network's main site, as far as the tool drives it.
#include <httplib.h>

#include "app/json_util.hpp"
#include "html.hpp"
#include "http_util.hpp"
#include "page_rows.hpp"
#include "routes.hpp"
#include "site_state.hpp"

namespace sandbox {
namespace {

// The practice accounts offered on the login page, from the "accounts" switch
// ("id:Name,id:Name").
app::Json account_list(const Controls& c) {
    app::Json out = app::Json::array();
    std::string listing = c.text("accounts");
    size_t pos = 0;
    // For "1:Ana,2" the first comma is at 5, giving id "1" and name "Ana"; pos becomes 6 and the
    // rest, "2", has no colon, so it serves as both id and name.
    while (pos <= listing.size()) {
        size_t comma = listing.find(',', pos);
        // Without a further comma the count is npos minus pos, which substr cuts to the end of the
        // text, so the last item needs no case of its own.
        std::string item = app::trim(listing.substr(pos, comma - pos));
        size_t colon = item.find(':');
        std::string id = app::trim(item.substr(0, colon));
        std::string name = colon == std::string::npos ? id : app::trim(item.substr(colon + 1));
        // An item whose id is not made of digits is dropped silently, since sign_in would refuse
        // it anyway.
        if (digits_only(id)) out.push_back({{"id", id}, {"name", name}});
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return out;
}

// Shows the form both for a plain visit, with an empty error and status 200, and for a refused
// login, where sign_in passes the message and the status is 400. The target in "next" is carried
// through the form, so a second attempt still leads to the place first asked for.
void login_page(const httplib::Request& req, httplib::Response& res, const SiteState& state,
                const std::string& error) {
    std::string next = local_next(req.get_param_value("next"));
    std::string buttons;
    for (const auto& a : account_list(state.controls())) {
        buttons += "<button type=\"submit\" name=\"user\" value=\"" +
                   html_escape(a["id"].get<std::string>()) + "\">Log in as " +
                   html_escape(a["name"].get<std::string>()) + "</button>\n";
    }
    // fill puts values in unescaped. The buttons are markup already, with their id and name
    // escaped above, so they must go in as they are, while the other two values are escaped here.
    std::string body =
        fill("login.html",
             {{"next", html_escape(next)}, {"buttons", buttons}, {"error", html_escape(error)}});
    send_html(res, document("Log in", body, app::Json::object()), error.empty() ? 200 : 400);
}

// Handles the posted form as well as the /__login shortcut. The id is not compared with the
// accounts offered on the login page: up to 20 digits are accepted, listed or not.
void sign_in(const httplib::Request& req, httplib::Response& res, const SiteState& state) {
    std::string user = app::trim(req.get_param_value("user"));
    if (!digits_only(user) || user.size() > 20) {
        login_page(req, res, state, "An account id is made of digits only.");
        return;
    }
    // The cookie travels in the same response as the redirect, so the browser already sends it
    // when it asks for the target page.
    res.set_header("Set-Cookie", login_cookie(user));
    redirect(res, local_next(req.get_param_value("next")));
}

// The notice a troubled account sees instead of its feed.
void account_notice(httplib::Response& res, const std::string& title, const std::string& text) {
    std::string body =
        fill("notice.html", {{"title", html_escape(title)}, {"text", html_escape(text)}});
    send_html(res, document(title, body, app::Json::object()));
}

void home(const httplib::Request& req, httplib::Response& res, const SiteState& state) {
    std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    // The state comes from the controls and is read on each visit, so a change shows at the next
    // load. Each troubled state returns its own answer below; a value not named there falls
    // through to the normal feed. "logout" leads to the login page although the browser still
    // holds its cookie.
    std::string st = state.controls().account_state(user);
    if (st == "checkpoint") return redirect(res, "/checkpoint/?next=%2F");
    if (st == "logout") return redirect_to_login(req, res);
    if (st == "disabled")
        return account_notice(res, "Your account has been disabled",
                              "Your account has been disabled for not following our Community "
                              "Standards. (practice notice)");
    if (st == "blocked")
        return account_notice(res, "You\u2019re Temporarily Blocked",
                              "You\u2019re temporarily blocked. It looks like you were misusing "
                              "this feature by going too fast. (practice notice)");
    if (st == "verify")
        return account_notice(res, "Confirm your identity",
                              "Confirm your identity to keep using your account. (practice "
                              "notice)");
    app::Json cfg = {{"user", user}, {"mode", "feed"}};
    send_html(res, document("Home", fill("feed.html", {{"heading", "News Feed"}}), cfg,
                            {"scroll_feed.js"}));
}

// Uses the same fragment and script as the home feed, told apart by "mode". It takes no site
// state, so a blocked or disabled account still gets its reels here.
void reels(const httplib::Request& req, httplib::Response& res) {
    std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    app::Json cfg = {{"user", user}, {"mode", "reels"}};
    send_html(
        res, document("Reels", fill("feed.html", {{"heading", "Reels"}}), cfg, {"scroll_feed.js"}));
}

void pages_list(const httplib::Request& req, httplib::Response& res, const SiteState& state) {
    std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    // One copy of the controls serves the whole response, so the settings handed to the script
    // belong together even if a switch changes meanwhile.
    Controls c = state.controls();
    app::Json cfg = {{"user", user},
                     {"origin", origin_of(req)},
                     {"batch", c.number("list_batch")},
                     {"more", c.text("list_more")},
                     {"delay_ms", c.scaled_ms("list_delay_ms")},
                     {"c", {{"rename", c.text("rename")}}}};
    // No rows are put into the document here; page_batch serves them as JSON, in slices.
    std::string body = fill("pages_list.html", {{"origin", html_escape(origin_of(req))}});
    send_html(res, document("Your Pages", body, cfg, {"pages_list.js", "rename.js"}));
}

// Rows of the signed-in account's pages list, `limit` from `offset`.
void page_batch(const httplib::Request& req, httplib::Response& res, const SiteState& state) {
    std::string user = signed_in_user(req);
    // A script calls this address, so it gets a 401 in JSON; a redirect would hand it the login
    // page's HTML instead.
    if (user.empty()) return send_json(res, {{"error", "not signed in"}}, 401);
    auto offset = app::whole_number(app::Json(req.get_param_value("offset"))).value_or(0);
    auto limit = app::whole_number(app::Json(req.get_param_value("limit"))).value_or(10);
    auto pages = state.pages_of(user);
    long long total = static_cast<long long>(pages.size());
    // Both values are clamped before they become iterators. An offset at the total gives an empty
    // slice, and the cap on limit keeps the sum from overflowing. With 25 pages, offset 20 and
    // limit 10, rows 20 to 24 are sent and "next" is 25, equal to "total", which marks the end.
    // The lower bound of 1 makes "next" move forward until then.
    offset = std::clamp(offset, 0LL, total);
    limit = std::clamp(limit, 1LL, 1000LL);
    std::vector<PracticePage> slice(pages.begin() + offset,
                                    pages.begin() + std::min(total, offset + limit));
    send_json(res, {{"rows", page_rows(slice, origin_of(req))},
                    {"total", total},
                    {"next", std::min(total, offset + limit)}});
}

void create_form(const httplib::Request& req, httplib::Response& res, const SiteState& state) {
    std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    // The switches only shape the form here. create_page reads "create_enable" again when the form
    // is sent, so a form opened before a change is judged by the newer value.
    Controls c = state.controls();
    app::Json cfg = {{"user", user},
                     {"enable", c.text("create_enable")},
                     {"confirm", c.flag("create_confirm")},
                     {"coachmarks", c.flag("coachmarks")},
                     {"speed", c.get("speed")},
                     {"c", {{"rename", c.text("rename")}}}};
    send_html(res, document("Create a Page", fill("page_create.html"), cfg,
                            {"page_create.js", "rename.js"}));
}

// Every check comes before the state is changed, so a refused request creates nothing.
void create_page(const httplib::Request& req, httplib::Response& res, SiteState& state) {
    std::string user = signed_in_user(req);
    if (user.empty()) return send_json(res, {{"error", "not signed in"}}, 401);
    // Parsing without exceptions turns a malformed or empty body into a value that is not an
    // object, so it gets the same 400 as a JSON array or number.
    app::Json in = app::Json::parse(req.body, nullptr, false);
    if (!in.is_object()) return send_json(res, {{"error", "expected a JSON object"}}, 400);
    std::string name = app::trim(app::get_str(in, "name"));
    std::string category = app::trim(app::get_str(in, "category"));
    // size() counts bytes, so a name in two-byte UTF-8 letters reaches the limit after 100
    // letters.
    if (name.empty() || name.size() > 200)
        return send_json(res, {{"error", "A Page name is needed."}}, 400);
    Controls c = state.controls();
    if (c.text("create_enable") == "never")
        return send_json(res, {{"error", "Page creation is switched off."}}, 403);
    // Outside the "category" mode an empty category is accepted and stored as it is.
    if (category.empty() && c.text("create_enable") == "category")
        return send_json(res, {{"error", "Choose a category."}}, 400);
    PracticePage p = state.create_page(user, name, category);
    // The address carries sk=setup, which makes page_view add its set-up section on the first
    // visit.
    send_json(res, {{"id", p.id}, {"url", "/profile.php?id=" + p.id + "&sk=setup"}});
}

// A page's own page, by id (profile.php) or by vanity segment.
void page_view(const httplib::Request& req, httplib::Response& res, const SiteState& state,
               const std::string& id, const std::string& slug) {
    // There is no redirect to the login page here. Only the pages of the signed-in account are
    // searched, so another account's page gets the 404 below.
    std::string user = signed_in_user(req);
    std::string name;
    // The routes pass either an id or a slug and leave the other empty. The tests for empty keep a
    // page without a slug from matching a lookup by id. An empty name afterwards means that
    // nothing was found, which works because create_page refuses empty names.
    for (const auto& p : state.pages_of(user))
        if ((!id.empty() && p.id == id) || (!slug.empty() && p.slug == slug)) name = p.name;
    if (name.empty()) {
        std::string body = fill("notice.html", {{"title", "Nothing here"},
                                                {"text", "No practice page has this address."}});
        return send_html(res, document("Nothing here", body, app::Json::object()), 404);
    }
    bool setup = req.get_param_value("sk") == "setup";
    std::string body =
        fill("page_view.html", {{"name", html_escape(name)},
                                {"setup", setup ? "<h2>Set up your Page</h2><p>Add a profile "
                                                  "picture and a cover photo.</p>"
                                                : ""}});
    send_html(res, document(name, body, app::Json::object()));
}

}  // namespace

// The handlers keep a reference to the state, so it must outlive the server. httplib tries
// patterns in the order they were added and takes the first that fits the whole path, which makes
// the order of these calls matter.
void add_main_site(httplib::Server& server, SiteState& state) {
    server.Get(R"(/login(?:/|\.php)?)",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   login_page(req, res, state, "");
               });
    server.Post(R"(/login(?:/|\.php)?)",
                [&state](const httplib::Request& req, httplib::Response& res) {
                    sign_in(req, res, state);
                });
    // Test shortcuts: sign a browser in or out by address.
    server.Get("/__login", [&state](const httplib::Request& req, httplib::Response& res) {
        sign_in(req, res, state);
    });
    server.Get("/__logout", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", login_cookie(""));
        redirect(res, local_next(req.get_param_value("next"), "/login/"));
    });
    server.Get("/", [&state](const httplib::Request& req, httplib::Response& res) {
        home(req, res, state);
    });
    server.Get(R"(/checkpoint(?:/.*)?)", [](const httplib::Request&, httplib::Response& res) {
        std::string body = fill("notice.html", {{"title", "We need more information"},
                                                {"text",
                                                 "Confirm your identity to get back into your "
                                                 "account. (practice checkpoint)"}});
        send_html(res, document("Checkpoint", body, app::Json::object()));
    });
    // Fits /reel and /reels, alone or with anything after a slash, such as /reels/123; the rest of
    // the path is ignored.
    server.Get(R"(/reels?(?:/.*)?)",
               [](const httplib::Request& req, httplib::Response& res) { reels(req, res); });
    server.Get(R"(/pages/?)", [&state](const httplib::Request& req, httplib::Response& res) {
        pages_list(req, res, state);
    });
    server.Get("/api/your_pages", [&state](const httplib::Request& req, httplib::Response& res) {
        page_batch(req, res, state);
    });
    server.Get(R"(/pages/create/?)", [&state](const httplib::Request& req, httplib::Response& res) {
        create_form(req, res, state);
    });
    server.Post("/api/pages/create", [&state](const httplib::Request& req, httplib::Response& res) {
        create_page(req, res, state);
    });
    server.Get("/profile.php", [&state](const httplib::Request& req, httplib::Response& res) {
        page_view(req, res, state, req.get_param_value("id"), "");
    });
    // Must stay the last route here: "/login", "/pages", "/reels" and "/profile.php" fit this
    // pattern too and would otherwise end in a page lookup. Paths of digits fit as well, so the
    // numeric timeline route wins only if it is added to the server earlier. Names shorter than
    // three characters do not match.
    server.Get(R"(/([A-Za-z0-9.\-]{3,})/?)",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   page_view(req, res, state, "", req.matches[1]);
               });
}

}  // namespace sandbox
