#include "media/captions.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "media/folder_queue.hpp"
#include "media/local_helpers.hpp"
#include "platform/path_text.hpp"

namespace media {

namespace {

using detail::path_exists;

// Text of the error a failed stream operation left in errno.
std::string errno_text() {
    const int e = errno;
    return e ? std::generic_category().message(e) : std::string("I/O error");
}

// The whole file as bytes; absent when it cannot be opened or read.
std::optional<std::string> read_bytes(const std::string& path, std::string* error = nullptr) {
    errno = 0;
    std::ifstream in(platform::u8path(path), std::ios::binary);
    if (in) {
        std::ostringstream buf;
        buf << in.rdbuf();
        if (!in.bad()) return std::move(buf).str();
    }
    if (error) *error = errno_text();
    return std::nullopt;
}

// One line of a text file and the line end that closed it ("" for a last line without).
struct Line {
    std::string_view text;
    std::string_view end;
};

// Lines split at CR LF, LF or CR; a line end at the very end adds no empty line.
std::vector<Line> split_lines_with_ends(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        const std::size_t end_len =
            text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        lines.push_back({text.substr(start, i - start), text.substr(i, end_len)});
        i += end_len - 1;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back({text.substr(start), {}});
    return lines;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    for (const Line& l : split_lines_with_ends(text)) out.emplace_back(l.text);
    return out;
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(platform::u8path(path), ec);
}

// The file name of a path without its last extension.
std::string bare_name(const std::string& path) {
    return stem_of(file_name(path));
}

std::mt19937_64& thread_rng() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return rng;
}

// Writes `content` to path + ".tmp" and renames it over `path`. Empty text on success,
// else the error.
std::string replace_file(const std::string& path, const std::string& content) {
    const std::filesystem::path target = platform::u8path(path);
    const std::filesystem::path tmp = platform::u8path(path + ".tmp");
    errno = 0;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (out) out.close();
        if (!out) {
            std::string error = errno_text();
            std::error_code ignored;
            std::filesystem::remove(tmp, ignored);
            return error;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return ec.message();
    }
    return {};
}

// Serialises the read-and-rewrite of titles files: two pages of parallel accounts may
// share one file, and both rewrites go through the same temporary name.
std::mutex titles_rewrite_lock;

}  // namespace

std::string resolve_caption(const std::string& path, std::string_view mode) {
    if (mode == "fixed" || mode == "none") return {};
    if (mode == "textfile" && !path.empty()) {
        const std::string txt = stem_of(path) + ".txt";
        if (is_file(txt))
            if (auto text = read_bytes(txt)) return app::trim(*text);
    }
    return bare_name(path);
}

std::string resolve_hashtags(const app::Json& page, app::PostKind kind) {
    return resolve_hashtags(page, kind, thread_rng());
}

std::string resolve_hashtags(const app::Json& page, app::PostKind kind, std::mt19937_64& rng) {
    const std::string mode = app::get_str(page, app::kind_key(kind, "hashtag_mode"), "none");
    if (mode == "custom") return app::trim(app::get_str(page, app::kind_key(kind, "hashtag_text")));
    if (mode != "file") return {};
    const std::string file = app::get_str(page, app::kind_key(kind, "hashtag_file"));
    if (!is_file(file)) return {};
    const auto text = read_bytes(file);
    if (!text) return {};
    std::vector<std::string> tags;
    for (const std::string& line : split_lines(*text))
        if (std::string t = app::trim(line); !t.empty()) tags.push_back(std::move(t));
    if (tags.empty()) return {};
    std::uniform_int_distribution<std::size_t> pick(0, tags.size() - 1);
    return tags[pick(rng)];
}

namespace {

// The position of the "}" that closes the "{" at `open`, counting nested pairs; npos when
// the brace has no partner.
std::size_t closing_brace(std::string_view text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// The choices of a brace pair's inside, split at the "|" of its own level.
std::vector<std::string_view> choices_of(std::string_view inside) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] == '{') ++depth;
        if (inside[i] == '}') --depth;
        if (inside[i] == '|' && depth == 0) {
            out.push_back(inside.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(inside.substr(start));
    return out;
}

// A small generator whose sequence is the same on every platform and compiler.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
};

void spin_into(std::string& out, std::string_view text, SplitMix& rng) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') {
            out += text[i];
            continue;
        }
        const std::size_t close = closing_brace(text, i);
        if (close == std::string_view::npos) {
            out += '{';  // a brace with no partner stays as typed
            continue;
        }
        const auto choices = choices_of(text.substr(i + 1, close - i - 1));
        if (choices.size() == 1) {
            // No choice to make: the braces stay, what is inside them is still spun.
            out += '{';
            spin_into(out, choices.front(), rng);
            out += '}';
        } else {
            spin_into(out, choices[rng.next() % choices.size()], rng);
        }
        i = close;
    }
}

}  // namespace

std::string spin_variants(std::string_view text, std::uint64_t seed) {
    if (text.find('{') == std::string_view::npos) return std::string(text);
    SplitMix rng{seed};
    std::string out;
    out.reserve(text.size());
    spin_into(out, text, rng);
    return out;
}

std::uint64_t variant_seed(std::string_view page_id, std::string_view kind, std::string_view item) {
    // FNV-1a over the three parts, each closed by a NUL so "ab"+"c" differs from "a"+"bc".
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (std::string_view part : {page_id, kind, item}) {
        for (unsigned char c : part) h = (h ^ c) * 0x100000001B3ULL;
        h = (h ^ 0U) * 0x100000001B3ULL;
    }
    return h;
}

std::string expand_hashtag_groups(std::string_view text, const app::Json& groups) {
    static constexpr std::string_view open_mark = "#{group:";
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t found = text.find(open_mark, at);
        const std::size_t close =
            found == std::string_view::npos ? found : text.find('}', found + open_mark.size());
        if (close == std::string_view::npos) {
            out += text.substr(at);
            return out;
        }
        out += text.substr(at, found - at);
        const std::string name = app::trim(
            std::string(text.substr(found + open_mark.size(), close - found - open_mark.size())));
        if (groups.is_object())
            if (auto it = groups.find(name); it != groups.end() && it->is_string())
                out += app::trim(it->get<std::string>());
        at = close + 1;
    }
}

namespace {

// A caption as build_caption makes it after `titles_used` titles were consumed.
std::string build_caption_after(const app::Json& page, app::PostKind kind, const std::string& path,
                                std::mt19937_64& rng, std::size_t titles_used,
                                const app::Json& groups) {
    std::string mode = "titlesfile";
    if (app::kind_row(kind).media != app::KindMedia::none) {
        mode = app::get_str(page, app::kind_key(kind, "caption_mode"));
        if (mode.empty()) mode = app::get_str(page, "caption_mode", "title");
    }
    std::string base;
    if (mode == "titlesfile") {
        const std::string file = app::get_str(page, app::kind_key(kind, "titles_file"));
        if (titles_used == 0) {
            base = first_title(file);
        } else if (auto ahead = titles_ahead(file, titles_used + 1); ahead.size() > titles_used) {
            base = ahead[titles_used];
        }
        if (base.empty() && !path.empty()) base = bare_name(path);
    } else {
        base = resolve_caption(path, mode);
    }
    std::string tags = resolve_hashtags(page, kind, rng);
    if (tags.find("#{group:") != std::string::npos)
        tags = app::trim(expand_hashtag_groups(tags, groups));
    // One seed for the item: its file's name, or a text post's own title.
    const std::uint64_t seed = variant_seed(app::get_str(page, "page_id"), app::kind_text(kind),
                                            path.empty() ? base : bare_name(path));
    base = spin_variants(base, seed);
    tags = spin_variants(tags, seed ^ 0x7A67U);
    if (!base.empty() && !tags.empty()) return app::trim(base + "\n\n" + tags);
    if (!tags.empty()) return tags;
    return base;
}

}  // namespace

std::string build_caption(const app::Json& page, app::PostKind kind, const std::string& path) {
    return build_caption(page, kind, path, thread_rng());
}

std::string build_caption(const app::Json& page, app::PostKind kind, const std::string& path,
                          std::mt19937_64& rng) {
    return build_caption_after(page, kind, path, rng, 0, nullptr);
}

std::string build_caption(const app::Json& page, app::PostKind kind, const std::string& path,
                          std::size_t titles_used) {
    return build_caption_after(page, kind, path, thread_rng(), titles_used, nullptr);
}

std::string build_caption(const app::Json& page, app::PostKind kind, const std::string& path,
                          std::size_t titles_used, const app::Json& hashtag_groups) {
    return build_caption_after(page, kind, path, thread_rng(), titles_used, hashtag_groups);
}

std::string first_title(const std::string& path) {
    auto first = titles_ahead(path, 1);
    return first.empty() ? std::string() : first.front();
}

std::vector<std::string> titles_ahead(const std::string& path, std::size_t n) {
    std::vector<std::string> out;
    if (n == 0 || !is_file(path)) return out;
    const auto text = read_bytes(path);
    if (!text) return out;
    for (const std::string& line : split_lines(*text))
        if (std::string t = app::trim(line); !t.empty()) {
            out.push_back(std::move(t));
            if (out.size() == n) break;
        }
    return out;
}

void consume_title(const std::string& path, const app::LogFn& log) {
    if (!path_exists(path)) return;
    std::lock_guard guard(titles_rewrite_lock);
    std::string error;
    const auto text = read_bytes(path, &error);
    if (!text) {
        if (log) log("  (titles file update failed: " + error + ")");
        return;
    }
    std::vector<Line> lines = split_lines_with_ends(*text);
    auto used = std::find_if(lines.begin(), lines.end(),
                             [](const Line& l) { return !app::trim(l.text).empty(); });
    // Nothing to take: the file stays exactly as it is.
    if (used == lines.end()) return;
    lines.erase(used);
    // Every other line keeps its bytes and its own line end, so the file keeps its style
    // (CR LF from Windows editors, LF from others).
    std::string content;
    content.reserve(text->size());
    for (const Line& line : lines) {
        content += line.text;
        content += line.end;
    }
    error = replace_file(path, content);
    if (!error.empty() && log) log("  (titles file update failed: " + error + ")");
}

void restore_title(const std::string& path, const std::string& title, const app::LogFn& log) {
    std::lock_guard guard(titles_rewrite_lock);
    std::string error;
    std::string text;
    if (path_exists(path)) {
        const auto old = read_bytes(path, &error);
        if (!old) {
            if (log) log("  (titles file update failed: " + error + ")");
            return;
        }
        text = *old;
    }
    // The file's own line end, CR LF when its first line has one.
    auto lf = text.find('\n');
    std::string end = lf != std::string::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
    error = replace_file(path, title + end + text);
    if (!error.empty() && log) log("  (titles file update failed: " + error + ")");
}

}  // namespace media
