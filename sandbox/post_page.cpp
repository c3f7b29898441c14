// A post's own page on the main site ("/{page_id}/posts/{post_no}", reached from the time
// link of the post on the Page's timeline): the post, its comments, and a comment box whose
// "Comment as" chooser picks the person or the Page. Comments are recorded and read back at
// "/__control/comments"; the "comment_fail" switch makes the site refuse every comment.
#include <httplib.h>

#include <string>

#include "app/json_util.hpp"
#include "html.hpp"
#include "http_util.hpp"
#include "routes.hpp"
#include "site_state.hpp"

namespace sandbox {
namespace {

// The publication numbered `post_no` of the Page; null when there is none.
app::Json find_post(const SiteState& state, const std::string& page_id, long long post_no) {
    // Both the Page and the number must match, because record() numbers publications across the
    // whole site. If post 3 belongs to one Page, the same number under another Page's id finds
    // nothing. The loop runs over a copy of the list, so a post being published meanwhile does not
    // disturb it.
    for (const auto& p : state.publications())
        if (app::get_str(p, "page_id") == page_id && p.value("post_no", 0LL) == post_no) return p;
    return nullptr;
}

// Serves the plain page view and also the answer to a refused comment, which passes its reason in
// `notice`. Both routes capture the page id and the post number as groups 1 and 2, so either
// request can be handed in unchanged.
void post_page(const httplib::Request& req, httplib::Response& res, const SiteState& state,
               const std::string& notice) {
    const std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    const std::string id = req.matches[1].str();
    // The routes let through 1 to 12 digits, which fit a long long, so stoll can neither fail nor
    // overflow here. Widening the pattern would end that guarantee.
    const long long no = std::stoll(req.matches[2].str());
    const app::Json post = find_post(state, id, no);
    if (post.is_null())
        return send_html(
            res,
            document("Not found", "<h1>This content isn't available</h1>", app::Json::object()),
            404);
    const std::string name = page_name_of(state, user, id);
    // Built from the parsed number, so "/5/posts/007/" gives a form address under "/5/posts/7".
    const std::string self = "/" + id + "/posts/" + std::to_string(no);
    std::string body = "<div role=\"article\" class=\"post\"><p class=\"author\">" +
                       html_escape(name) + "</p><div class=\"caption\">" +
                       html_escape(app::get_str(post, "caption")) + "</div></div>\n";
    body += "<h2>Comments</h2>\n<ul class=\"comments\">\n";
    // Comments of all posts share one list, kept in the order they were added, so it is filtered
    // by Page and number here.
    for (const auto& c : state.comments())
        if (app::get_str(c, "page_id") == id && c.value("post_no", 0LL) == no)
            body += "<li class=\"comment\"><b class=\"comment-author\">" +
                    html_escape(app::get_str(c, "author")) + "</b> <span class=\"comment-text\">" +
                    html_escape(app::get_str(c, "text")) + "</span></li>\n";
    body += "</ul>\n";
    if (!notice.empty()) body += "<p role=\"alert\">" + html_escape(notice) + "</p>\n";
    body += "<form method=\"post\" action=\"" + self +
            "/comment\">\n<label>Comment as <select name=\"as\" aria-label=\"Comment as\">"
            "<option value=\"person\" selected>Your profile</option><option value=\"page\">" +
            html_escape(name) +
            "</option></select></label>\n<textarea name=\"text\" role=\"textbox\" "
            "aria-label=\"Write a comment…\" placeholder=\"Write a comment…\"></textarea>\n"
            "<button type=\"submit\">Comment</button>\n</form>\n";
    send_html(res, document(name, body, app::Json::object()));
}

// Repeats the sign-in and existence checks of the page view, since a form can be posted without
// opening the page first. Nothing is stored until both have passed.
void add_comment(const httplib::Request& req, httplib::Response& res, SiteState& state) {
    const std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    const std::string id = req.matches[1].str();
    const long long no = std::stoll(req.matches[2].str());
    if (find_post(state, id, no).is_null())
        return send_html(
            res,
            document("Not found", "<h1>This content isn't available</h1>", app::Json::object()),
            404);
    const std::string text = app::trim(req.get_param_value("text"));
    // The text is trimmed first, so a comment of blanks alone is refused in the same way as the
    // switch refuses one.
    if (state.controls().flag("comment_fail") || text.empty()) {
        res.status = 500;
        return post_page(req, res, state, "Couldn't post your comment. Try again later.");
    }
    // Any value other than "page", or none at all, counts as the person.
    const bool as_page = req.get_param_value("as") == "page";
    // The author's name is settled now and stored with the comment, so the page view shows it
    // without looking it up again.
    state.add_comment({{"page_id", id},
                       {"post_no", no},
                       {"user", user},
                       {"as", as_page ? "page" : "person"},
                       {"author", as_page ? page_name_of(state, user, id) : "Your profile"},
                       {"text", text}});
    redirect(res, "/" + id + "/posts/" + std::to_string(no));
}

}  // namespace

// The handlers keep a reference to `state`, so it must outlive the server's threads.
void add_post_pages(httplib::Server& server, SiteState& state) {
    server.Get(R"(/(\d+)/posts/(\d{1,12})/?)",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   post_page(req, res, state, "");
               });
    server.Post(R"(/(\d+)/posts/(\d{1,12})/comment)",
                [&state](const httplib::Request& req, httplib::Response& res) {
                    add_comment(req, res, state);
                });
}

}  // namespace sandbox
