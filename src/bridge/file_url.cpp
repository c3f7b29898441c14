#include "bridge/file_url.hpp"

#include "platform/path_text.hpp"

namespace bridge {

namespace {

bool ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_case(char c, bool upper) {
    if (upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

// The bytes are taken as unsigned so that the shift gives an index from 0 to 15 even above 127:
// the UTF-8 bytes C3 A9 become "%C3%A9".
void append_escaped(std::string& out, std::string_view text) {
    static const char* hex_digits = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (ascii_alpha(static_cast<char>(c)) || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex_digits[c >> 4]);
            out.push_back(hex_digits[c & 15]);
        }
    }
}

}  // namespace

std::string file_url_of(std::string_view absolute, PathStyle style) {
    std::string out = "file://";
    if (style == PathStyle::posix) {
        append_escaped(out, absolute);
        return out;
    }
    std::string p(absolute);
    for (auto& c : p)
        if (c == '\\') c = '/';
    // The long-path forms "\\?\C:\..." and "\\?\UNC\server\share\..." name the same files.
    if (p.starts_with("//?/UNC/"))
        p = "//" + p.substr(8);
    else if (p.starts_with("//?/"))
        p = p.substr(4);
    // The drive's colon is added by hand, because append_escaped would write it as "%3A".
    if (p.size() >= 2 && ascii_alpha(p[0]) && p[1] == ':') {
        out += '/';
        out += ascii_case(p[0], true);
        out += ':';
        append_escaped(out, p.substr(2));
        return out;
    }
    // The search starts after the two leading slashes: "//Server/a b" gives host "server" and path
    // "/a%20b". A share text with no further slash gets "/" as its path.
    if (p.starts_with("//")) {
        // A share: the server is the address's host.
        auto slash = p.find('/', 2);
        std::string host = p.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        for (auto& c : host) c = ascii_case(c, false);
        append_escaped(out, host);
        append_escaped(out, slash == std::string::npos ? "/" : std::string_view(p).substr(slash));
        return out;
    }
    append_escaped(out, p);
    return out;
}

std::string file_url(const std::filesystem::path& p) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(p, ec);
    constexpr PathStyle native =
        std::filesystem::path::preferred_separator == '\\' ? PathStyle::windows : PathStyle::posix;
    // When the path cannot be made absolute, it is converted as given instead of throwing.
    return file_url_of(platform::path_text(ec ? p : abs), native);
}

}  // namespace bridge
