/*
 * Turns Drive addresses and HTML pages into ids, names and request parameters, working on text
 * alone without network or file access. parse_folder_link reads the folder id from a link,
 * parse_folder_view collects a folder page's children, and parse_confirm_step gathers what a
 * warning page wants sent back. The page parsers search a lower-cased copy with find_tag, then cut
 * the tag from the original at the same offsets for tag_attrs, so ids and names keep their case.
 * This requires ascii_lower to keep the length unchanged. Input that is not recognised gives an
 * empty result or nullopt.
 */
#include "media/drive_pages.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "app/json_util.hpp"
#include "media/local_helpers.hpp"

namespace media {

namespace {

using detail::ascii_lower;

using Attrs = std::vector<std::pair<std::string, std::string>>;

// The cast matters: isalnum is undefined for negative values, which bytes above 0x7F have where
// char is signed.
bool id_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// The text of one character reference without "&" and ";", or absent when unknown.
std::optional<std::string> reference_text(std::string_view ref) {
    // Names outside this table give nullopt, and html_unescape then leaves the reference in the
    // text as written.
    static const std::pair<std::string_view, std::string_view> named[] = {
        {"amp", "&"},   {"lt", "<"},   {"gt", ">"},
        {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    for (auto [name, text] : named)
        if (ref == name) return std::string(text);
    if (ref.size() < 2 || ref[0] != '#') return std::nullopt;
    bool hex = ref[1] == 'x' || ref[1] == 'X';
    // "#x41" leaves "41" read in base 16, "#65" leaves "65" in base 10; both give "A".
    std::string_view digits = ref.substr(hex ? 2 : 1);
    unsigned long cp = 0;
    auto [ptr, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // from_chars stops at the first unfit character, so the end pointer is compared as well:
    // "#65x" is refused instead of being read as 65.
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size())
        return std::nullopt;
    // Zero, surrogates and values beyond 0x10FFFF are not characters that may be put into UTF-8
    // text here.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    std::string out;
    app::append_utf8(out, static_cast<char32_t>(cp));
    return out;
}

// Returns -1 for a character that is no hex digit, which percent_decode tests before it combines
// two digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "a%20b+c" becomes "a b c". An incomplete or invalid escape such as "%4" or "%zz" is copied
// literally.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
                   hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The query parameters of an address, decoded, in order.
Attrs query_params(std::string_view url) {
    Attrs out;
    auto q = url.find('?');
    if (q == std::string_view::npos) return out;
    std::string_view rest = url.substr(q + 1);
    // Cuts the fragment. Without a "#" find returns npos, and substr then keeps the whole rest.
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
        auto amp = rest.find('&');
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its value
        // instead of acting as a separator.
        std::string_view part = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        std::string key = percent_decode(part.substr(0, eq));
        // A parameter without "=" is kept with an empty value.
        std::string value = eq == std::string_view::npos ? "" : percent_decode(part.substr(eq + 1));
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

// The first match wins. A missing key and an empty value look the same to the caller.
std::string query_value(std::string_view url, std::string_view key) {
    for (auto& [k, v] : query_params(url))
        if (k == key) return v;
    return "";
}

// Start of the next "<name" tag at or after `from` in the lower-cased page, or npos.
std::size_t find_tag(const std::string& lower, std::string_view name, std::size_t from) {
    std::string open = "<" + std::string(name);
    for (auto p = lower.find(open, from); p != std::string::npos; p = lower.find(open, p + 1)) {
        std::size_t after = p + open.size();
        if (after >= lower.size()) return std::string::npos;
        // The character after the name decides: a search for "a" must accept "<a href" but pass
        // over "<abbr". The name has to be given in lower case.
        char c = lower[after];
        if (c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c))) return p;
    }
    return std::string::npos;
}

// Index just past the ">" that ends the tag starting at `p`, skipping quoted values.
std::size_t tag_end(std::string_view html, std::size_t p) {
    // Holds the open quote character, so the ">" in title="a > b" does not end the tag. If no end
    // is found the page's length is returned, which keeps the callers' substr in range.
    char quote = 0;
    for (std::size_t i = p; i < html.size(); ++i) {
        char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

// The attributes of one tag ("<a href=...>"), names lower-cased, values unescaped.
Attrs tag_attrs(std::string_view tag) {
    Attrs out;
    // Starts behind the "<" and passes the tag name; the loop below then reads one attribute per
    // round.
    std::size_t i = 1;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '>')
        ++i;
    while (i < tag.size()) {
        while (i < tag.size() &&
               (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/'))
            ++i;
        if (i >= tag.size() || tag[i] == '>') break;
        std::size_t start = i;
        while (i < tag.size() && tag[i] != '=' && tag[i] != '>' &&
               !std::isspace(static_cast<unsigned char>(tag[i])))
            ++i;
        std::string name = ascii_lower(tag.substr(start, i - start));
        std::string value;
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                char q = tag[i++];
                std::size_t end = tag.find(q, i);
                // A value without its closing quote runs to the end of the tag. i may then lie one
                // past the end, which the loop conditions catch.
                if (end == std::string_view::npos) end = tag.size();
                value = html_unescape(tag.substr(i, end - i));
                i = end + 1;
            } else {
                // An unquoted value ends at a blank or ">", not at "/", so href=/file/d/... is
                // read whole.
                std::size_t vs = i;
                while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) &&
                       tag[i] != '>')
                    ++i;
                value = html_unescape(tag.substr(vs, i - vs));
            }
        }
        // A stray "=" yields an empty name. It is parsed like the others so that i moves on, then
        // dropped.
        if (!name.empty()) out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

std::string attr(const Attrs& attrs, std::string_view name) {
    for (auto& [k, v] : attrs)
        if (k == name) return v;
    return "";
}

// Visible text of a piece of markup: tags dropped, references unescaped. Inner blanks are
// kept as they are, since they are part of a file's name.
std::string inner_text(std::string_view markup) {
    // Tags are dropped before references are unescaped, so a name containing "&lt;b&gt;" keeps its
    // "<b>" as text.
    std::string text;
    bool in_tag = false;
    for (char c : markup) {
        if (c == '<')
            in_tag = true;
        else if (c == '>')
            in_tag = false;
        else if (!in_tag)
            text += c;
    }
    return html_unescape(text);
}

// The id that follows `marker` in an address, when it is a valid id.
std::optional<std::string> id_after(std::string_view url, std::string_view marker) {
    auto p = url.find(marker);
    if (p == std::string_view::npos) return std::nullopt;
    // Reads up to the first character outside the id alphabet: "/folders/ABCDEFGHIJ?usp=x" gives
    // "ABCDEFGHIJ". Just the first occurrence of the marker is tried.
    p += marker.size();
    std::size_t e = p;
    while (e < url.size() && id_char(url[e])) ++e;
    std::string id(url.substr(p, e - p));
    if (!valid_drive_id(id)) return std::nullopt;
    return id;
}

// "/file/d/ID" or "/file/u/N/d/ID".
std::optional<std::string> file_id_of(std::string_view href) {
    if (auto id = id_after(href, "/file/d/")) return id;
    auto p = href.find("/file/u/");
    if (p == std::string_view::npos) return std::nullopt;
    auto d = href.find("/d/", p);
    if (d == std::string_view::npos) return std::nullopt;
    // Cutting at d makes id_after start with the "/d/" behind "/file/u/" and not with an earlier
    // one.
    return id_after(href.substr(d), "/d/");
}

// A resource key uses the id alphabet too; anything else is dropped.
std::string valid_key_or_empty(std::string key) {
    // An empty result stands for "no key"; a malformed key does not discard the entry that carries
    // it.
    bool ok = !key.empty() && key.size() <= 200 && std::all_of(key.begin(), key.end(), id_char);
    return ok ? key : std::string();
}

}  // namespace

// The length bounds refuse short path words such as "folders", and the alphabet keeps out slashes,
// dots and query characters.
bool valid_drive_id(std::string_view id) {
    return id.size() >= 10 && id.size() <= 200 && std::all_of(id.begin(), id.end(), id_char);
}

std::optional<FolderRef> parse_folder_link(std::string_view url) {
    // Blanks around the link are removed first, since a bare id with a trailing newline would fail
    // valid_drive_id.
    std::string_view link = url;
    while (!link.empty() && std::isspace(static_cast<unsigned char>(link.front())))
        link.remove_prefix(1);
    while (!link.empty() && std::isspace(static_cast<unsigned char>(link.back())))
        link.remove_suffix(1);
    FolderRef ref;
    // The forms are tried from most to least specific: a "/folders/ID" path, an "id" parameter,
    // then the whole text as a bare id.
    if (auto id = id_after(link, "/folders/")) {
        ref.id = *id;
    } else if (std::string q = query_value(link, "id"); valid_drive_id(q)) {
        ref.id = q;
    } else if (valid_drive_id(link)) {
        ref.id = std::string(link);
    } else {
        return std::nullopt;
    }
    // Optional: a link without a usable "resourcekey", or a bare id, leaves it empty.
    ref.resource_key = valid_key_or_empty(query_value(link, "resourcekey"));
    return ref;
}

std::vector<FolderChild> parse_folder_view(std::string_view html) {
    std::vector<FolderChild> out;
    std::set<std::string> seen;
    const std::string lower = ascii_lower(html);
    // The entries sit in one container; links before it (a page header) are not children.
    std::size_t pos = lower.find("class=\"flip-entries\"");
    // Without the container the whole page is searched.
    if (pos == std::string::npos) pos = 0;
    while ((pos = find_tag(lower, "a", pos)) != std::string::npos) {
        std::size_t end = tag_end(html, pos);
        Attrs attrs = tag_attrs(html.substr(pos, end - pos));
        std::string href = attr(attrs, "href");
        std::size_t next = find_tag(lower, "a", end);
        // An entry owns the text up to the next anchor. The title search is held to this region,
        // so an entry without a title cannot take the name of the one after it.
        std::size_t region_end = next == std::string::npos ? html.size() : next;
        // Moved on before the continue statements below, so a skipped link cannot be found again
        // and loop forever.
        pos = end;

        FolderChild child;
        if (auto fid = file_id_of(href)) {
            child.kind = FolderChild::Kind::file;
            child.id = *fid;
        } else if (auto did = id_after(href, "/folders/")) {
            child.kind = FolderChild::Kind::folder;
            child.id = *did;
        } else {
            continue;
        }
        // A later link to the same id is skipped, so children keep the page's order without
        // repeats.
        if (!seen.insert(child.id).second) continue;
        child.resource_key = valid_key_or_empty(query_value(href, "resourcekey"));

        // The entry's title element names it; the anchor's own text is the fallback.
        std::string raw;
        auto title = lower.find("flip-entry-title", end);
        if (title != std::string::npos && title < region_end) {
            // `title` points inside the tag's class value: its end is the next ">".
            std::size_t open_end = std::min(html.find('>', title), html.size() - 1) + 1;
            // close may be npos or lie beyond the region, so min limits it. max keeps the end from
            // falling before open_end, where the unsigned subtraction would wrap to a huge length.
            std::size_t close = lower.find("</div>", open_end);
            raw = inner_text(
                html.substr(open_end, std::max(open_end, std::min(close, region_end)) - open_end));
        } else {
            std::size_t close = lower.find("</a>", end);
            raw = inner_text(html.substr(end, std::max(end, std::min(close, region_end)) - end));
        }
        child.name = safe_component(raw);
        // A name that safe_component turns into nothing cannot form a path, so the entry is left
        // out.
        if (child.name.empty()) continue;
        out.push_back(std::move(child));
    }
    return out;
}

std::optional<ConfirmStep> parse_confirm_step(std::string_view html) {
    const std::string lower = ascii_lower(html);
    // A form with one of the two known ids wins at once; the first form whose action looks like a
    // download address is kept in case none has such an id.
    std::optional<std::size_t> chosen;
    std::optional<std::size_t> fallback;
    for (auto p = find_tag(lower, "form", 0); p != std::string::npos;
         p = find_tag(lower, "form", p + 1)) {
        Attrs attrs = tag_attrs(html.substr(p, tag_end(html, p) - p));
        std::string id = attr(attrs, "id");
        std::string action = attr(attrs, "action");
        if (id == "download-form" || id == "downloadForm") {
            chosen = p;
            break;
        }
        if (!fallback && (action.find("/download") != std::string::npos ||
                          action.find("/uc") != std::string::npos))
            fallback = p;
    }
    if (!chosen) chosen = fallback;

    ConfirmStep step;
    if (chosen) {
        std::size_t open_end = tag_end(html, *chosen);
        std::string action = attr(tag_attrs(html.substr(*chosen, open_end - *chosen)), "action");
        // The query is removed before the test: "/uc?export=download" gives "/uc" and sets
        // legacy_uc, while a path ending in "/download" does not.
        std::string path = action.substr(0, action.find('?'));
        step.legacy_uc = path.ends_with("/uc");
        step.params = query_params(action);
        std::size_t close = lower.find("</form>", open_end);
        // An unclosed form is read to the end of the page.
        if (close == std::string::npos) close = html.size();
        for (auto i = find_tag(lower, "input", open_end); i != std::string::npos && i < close;
             i = find_tag(lower, "input", i + 1)) {
            Attrs in = tag_attrs(html.substr(i, tag_end(html, i) - i));
            // Hidden inputs carry the form's state; buttons and visible fields are not sent back.
            if (ascii_lower(attr(in, "type")) != "hidden") continue;
            std::string name = attr(in, "name");
            if (name.empty()) continue;
            std::string value = attr(in, "value");
            // The action's own query was loaded first and a hidden input of the same name replaces
            // its value in place: "confirm=a" in the action and a hidden confirm of "b" give one
            // confirm, "b".
            auto it = std::find_if(step.params.begin(), step.params.end(),
                                   [&](auto& kv) { return kv.first == name; });
            if (it != step.params.end())
                it->second = value;
            else
                step.params.emplace_back(name, value);
        }
        return step;
    }

    // Older warning pages carry a plain link to "/uc?export=download&confirm=...".
    for (auto p = find_tag(lower, "a", 0); p != std::string::npos;
         p = find_tag(lower, "a", p + 1)) {
        std::string href = attr(tag_attrs(html.substr(p, tag_end(html, p) - p)), "href");
        if (href.find("/uc?export=download") == std::string::npos) continue;
        step.legacy_uc = true;
        // tag_attrs has already turned "&amp;" into "&", so the parameters split correctly here.
        step.params = query_params(href);
        return step;
    }
    // Neither a form nor a link was found, so the page offers no further step.
    return std::nullopt;
}

std::string html_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            auto semi = text.find(';', i + 1);
            // At most nine characters may stand between "&" and ";". This keeps a plain "&" in
            // running text from pairing with a distant semicolon.
            if (semi != std::string_view::npos && semi - i <= 10) {
                if (auto rep = reference_text(text.substr(i + 1, semi - i - 1))) {
                    // The replacement is not scanned again, so "&amp;lt;" becomes "&lt;" and not
                    // "<".
                    out += *rep;
                    i = semi;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

std::string safe_component(std::string_view name) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    // Each unfit byte becomes one "_": "a/b: c" gives "a_b_ c". With the slash replaced, a name
    // cannot add a level to the path it is joined into. Bytes from 0x80 up pass unchanged, so
    // UTF-8 names survive.
    std::string out;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        bool bad = u < 0x20 || u == 0x7F ||
                   std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        out += bad ? '_' : c;
    }
    // These two would point at the directory itself or its parent; the empty result tells
    // parse_folder_view to drop the entry.
    if (out == "." || out == "..") return "";
    return out;
}

}  // namespace media
