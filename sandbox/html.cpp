/*
 * Turns embedded fragments into finished pages. document escapes the title, encodes the settings
 * for a script element, builds the script tags and passes them with the body to fill, which puts
 * them into layout.html. The body goes in as it is, so handlers escape their own values first,
 * usually while filling an inner fragment.
 */
#include "html.hpp"

#include <stdexcept>

#include "assets.hpp"

namespace sandbox {

// Works in one pass over the input, so the "&" of an entity just written is not escaped again:
// "a<b" becomes "a&lt;b".
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string script_json(const app::Json& value) {
    std::string text = value.dump(-1, ' ', true);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // "<" only occurs inside JSON strings, where \u003c means the same character.
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

// Values put in are not scanned again, so "{{" inside a value stays plain text. Keys must match
// exactly, spaces included.
std::string fill(std::string_view name, const std::map<std::string, std::string>& vars) {
    auto asset = find_asset(name);
    if (!asset) throw std::out_of_range("no embedded page " + std::string(name));
    std::string_view in = *asset;
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    while (pos < in.size()) {
        size_t open = in.find("{{", pos);
        // Without an opening mark, close is npos too, so the one test below covers both a missing
        // and an unclosed placeholder.
        size_t close = open == std::string_view::npos ? open : in.find("}}", open + 2);
        if (close == std::string_view::npos) {
            out.append(in.substr(pos));
            break;
        }
        out.append(in.substr(pos, open - pos));
        // For "Hi {{name}}!" open is 3 and close is 9, so the key is the 4 characters from 5, and
        // pos moves on to 11.
        std::string key(in.substr(open + 2, close - open - 2));
        if (auto it = vars.find(key); it != vars.end())
            out += it->second;
        else
            out.append(in.substr(open, close + 2 - open));  // not ours: kept as written
        pos = close + 2;
    }
    return out;
}

std::string document(std::string_view title, std::string_view body, const app::Json& config,
                     std::initializer_list<std::string_view> scripts) {
    std::string tags;
    for (auto s : scripts) tags += "<script src=\"/__assets/" + std::string(s) + "\"></script>\n";
    return fill("layout.html", {{"title", html_escape(title)},
                                {"body", std::string(body)},
                                {"config", script_json(config)},
                                {"scripts", tags}});
}

}  // namespace sandbox
