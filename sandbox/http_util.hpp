// Small helpers shared by the practice site's request handlers.
#pragma once

#include <string>
#include <string_view>

#include "app/json.hpp"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace sandbox {

// The account signed in on this browser: the "c_user" cookie when it holds digits, else "".
std::string signed_in_user(const httplib::Request& req);
// The cookie that signs `user_id` in (kept for a year, like the real site's), or, for an
// empty id, the one that signs out.
std::string login_cookie(const std::string& user_id);

// "http://HOST:PORT" as the browser addressed this server.
std::string origin_of(const httplib::Request& req);
// The path and query the browser asked for.
std::string requested_target(const httplib::Request& req);
// `next` when it is a path on this site, else `fallback` (no redirects to other sites).
std::string local_next(std::string_view next, std::string_view fallback = "/");
// Percent-encoding of a query value.
std::string url_encode(std::string_view text);

bool digits_only(std::string_view text);

void send_html(httplib::Response& res, const std::string& html, int status = 200);
void send_json(httplib::Response& res, const app::Json& value, int status = 200);
void redirect(httplib::Response& res, const std::string& to);
// Sends the browser to the login page, remembering where it wanted to go.
void redirect_to_login(const httplib::Request& req, httplib::Response& res);

}  // namespace sandbox
