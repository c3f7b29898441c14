/*
 * Gives the request handlers their common view of a request and their common ways to answer. A
 * login lives in the c_user cookie alone: login_cookie writes it and signed_in_user reads it back
 * on later requests. A handler that finds no user can call redirect_to_login, which carries the
 * wanted address in "next", and local_next filters that value when it returns.
 */
#include "http_util.hpp"

#include <httplib.h>

#include "app/json_util.hpp"

namespace sandbox {

// Empty text counts as no number, so callers need no separate check for a missing id.
bool digits_only(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string signed_in_user(const httplib::Request& req) {
    const size_t n = req.get_header_value_count("Cookie");
    for (size_t i = 0; i < n; ++i) {
        const std::string value = req.get_header_value("Cookie", i);
        std::string_view header = value;
        while (!header.empty()) {
            size_t semi = header.find(';');
            std::string_view part = header.substr(0, semi);
            while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
            // The first c_user found decides: if its value is not all digits the result is "", and
            // later cookies are not tried. In "a=1; c_user=100001" the second part loses its
            // leading space and yields "100001".
            if (part.starts_with("c_user=")) {
                std::string_view v = part.substr(7);
                return digits_only(v) ? std::string(v) : std::string();
            }
            if (semi == std::string_view::npos) break;
            header.remove_prefix(semi + 1);
        }
    }
    return "";
}

std::string login_cookie(const std::string& user_id) {
    // Max-Age=0 makes the browser drop the cookie. The path has to equal the one used at login, or
    // the old cookie would stay.
    if (user_id.empty()) return "c_user=; Path=/; Max-Age=0; SameSite=Lax";
    return "c_user=" + user_id + "; Path=/; Max-Age=31536000; SameSite=Lax";
}

std::string origin_of(const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    if (host.empty()) host = req.local_addr + ":" + std::to_string(req.local_port);
    return "http://" + host;
}

std::string requested_target(const httplib::Request& req) {
    return req.target.empty() ? req.path : req.target;
}

std::string local_next(std::string_view next, std::string_view fallback) {
    // A second slash would make a browser read what follows as a host, browsers treat a backslash
    // like a slash, and a line break does not belong in a Location header.
    bool local = next.size() >= 1 && next[0] == '/' && !(next.size() >= 2 && next[1] == '/') &&
                 next.find('\\') == std::string_view::npos &&
                 next.find_first_of("\r\n") == std::string_view::npos;
    return std::string(local ? next : fallback);
}

std::string url_encode(std::string_view text) {
    return app::percent_encode(text);
}

void send_html(httplib::Response& res, const std::string& html, int status) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(html, "text/html; charset=utf-8");
}

void send_json(httplib::Response& res, const app::Json& value, int status) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(value.dump(2), "application/json; charset=utf-8");
}

void redirect(httplib::Response& res, const std::string& to) {
    res.status = 302;
    res.set_header("Location", to);
    res.set_header("Cache-Control", "no-store");
}

void redirect_to_login(const httplib::Request& req, httplib::Response& res) {
    // Encoding keeps a "?" or "&" of the target inside the single next value.
    redirect(res, "/login/?next=" + url_encode(requested_target(req)));
}

}  // namespace sandbox
