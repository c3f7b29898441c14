/*
 * Finds, fetches and installs the site-texts pack, and reports which label sources are in use. A
 * fetch goes from the address through a size-limited download and the key check to a version
 * comparison with the kept pack; a newer pack is written to the data folder and the texts are
 * reloaded. update_site_texts wraps this with the log rules, while site_texts reloads and
 * describes the result. Both the fetch and the constructor take their key from pack_key.
 */
#include "bridge/site_texts_commands.hpp"

#include <chrono>
#include <fstream>

#include "app/json_util.hpp"
#include "app/paths.hpp"
#include "browser/site_texts.hpp"
#include "net/updater.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"

namespace bridge {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 1 << 20 is 1,048,576 bytes, the 1 MiB named in the error text below.
constexpr std::size_t MAX_PACK_BYTES = 1 << 20;
constexpr auto PACK_TIMEOUT = 20s;

// Writes the pack beside its final name, then moves it there, so that a cut-off write
// never leaves a broken kept pack.
bool keep_pack(const std::string& text) {
    const fs::path dest = app::DATA_DIR() / std::string(browser::KEPT_PACK_FILE);
    fs::path part = dest;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed by hand before the test, because buffered data may fail to reach the disk only at
        // this point; the destructor would hide that failure.
        out.close();
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(part, dest, ec);
    if (ec) fs::remove(part, ec);
    return !ec;
}

std::string pack_words(const browser::SitePack& p) {
    return "v" + p.version + " of " + p.date;
}

}  // namespace

std::string site_texts_url() {
    if (auto v = platform::env("QUINT_SITE_TEXTS_URL"); v && !v->empty()) return *v;
    const std::string manifest = net::UPDATE_URL();
    if (net::is_drive_ref(manifest)) return "";
    // The query is cut off first, since a slash inside it would mislead the search for the folder:
    // "rel/latest.json?x=a/b" must give "rel/", not "rel/latest.json?x=a/".
    const auto query = manifest.find_first_of("?#");
    const std::string path = manifest.substr(0, query);
    // The last slash must lie beyond the scheme. For an https address with a host and no path,
    // "://" starts at 5 and the last slash is at 7, below 5 + 3, so there is no folder and the
    // answer is empty.
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || path.find("://") == std::string::npos ||
        slash < path.find("://") + 3)
        return "";
    return path.substr(0, slash + 1) + "site-texts-pack.json";
}

PackFetch fetch_site_texts_pack(const std::string& public_key) {
    using R = PackFetch::Result;
    const std::string url = site_texts_url();
    if (url.empty()) return {R::none, ""};
    if (!net::is_allowed_download_url(url))
        return {R::refused,
                "site-texts pack refused: its address must start with https:// (" + url + ")"};
    std::string body;
    try {
        net::_open(
            url, nullptr,
            [&](std::string_view piece) {
                // Tested before appending, so body never grows past the limit. The exception
                // leaves the download and is turned into a failed result by the handler below.
                if (body.size() + piece.size() > MAX_PACK_BYTES)
                    throw std::runtime_error("the pack is larger than 1 MiB");
                body.append(piece);
            },
            PACK_TIMEOUT);
    } catch (const net::HttpStatusError& e) {
        // No pack published is the usual case, not a failure.
        if (e.status() == 404) return {R::none, ""};
        return {R::failed, std::string("site-texts pack check failed: ") + e.what()};
    } catch (const std::exception& e) {
        return {R::failed, std::string("site-texts pack check failed: ") + e.what()};
    }
    browser::PackRead read = browser::read_site_pack(body, public_key);
    if (!read.pack)
        return {R::refused, "site-texts pack refused: " + read.reason + "; the texts in use stay"};
    // Reloaded so that the comparison uses the pack now in the data folder rather than one read
    // earlier.
    const auto current = browser::reload_site_texts();
    if (const auto& kept = current->pack()) {
        if (browser::pack_version_older(read.pack->version, kept->version))
            return {R::refused, "site-texts pack refused: " + pack_words(*read.pack) +
                                    " is older than the kept " + pack_words(*kept) +
                                    "; the kept one stays"};
        // Neither version is older than the other here, so they are equal and nothing is written.
        // A newer pack, or a first one with none kept, goes on to keep_pack.
        if (!browser::pack_version_older(kept->version, read.pack->version))
            return {R::up_to_date, "site texts up to date (pack " + pack_words(*kept) + ")"};
    }
    // The text is kept just as it was received, not rebuilt from the parsed pack.
    if (!keep_pack(body))
        return {R::failed, "site-texts pack could not be kept in the data folder"};
    browser::reload_site_texts();
    return {R::installed, "site texts updated: pack " + pack_words(*read.pack) + " in use"};
}

std::string pack_key(const ApiContext& ctx) {
    return ctx.opts.updater.public_key ? *ctx.opts.updater.public_key : net::release_public_key();
}

void update_site_texts(const ApiContext& ctx, const app::LogFn& log, bool silent) {
    PackFetch f = fetch_site_texts_pack(pack_key(ctx));
    // An installed or refused pack is logged even when silent; up-to-date and failed fetches are
    // logged only when not silent. The result none has an empty message and logs nothing.
    const bool news =
        f.result == PackFetch::Result::installed || f.result == PackFetch::Result::refused;
    if (!f.message.empty() && (news || !silent) && log) log("  " + f.message);
}

SiteTextsCommands::SiteTextsCommands(ApiContext& ctx) : ctx_(ctx) {
    browser::set_site_texts_key(pack_key(ctx_));
}

Json SiteTextsCommands::site_texts() {
    const auto t = browser::reload_site_texts();
    Json local = {
        {"file", platform::path_text(app::DATA_DIR() / std::string(browser::LOCAL_TEXTS_FILE))},
        {"used", t->has_local()}};
    // Present only when there is a reason to give, so its absence means no refusal was recorded;
    // the pack's entry below follows the same rule.
    if (!t->local_refused.empty()) local["refused"] = t->local_refused;
    Json pack = {
        {"file", platform::path_text(app::DATA_DIR() / std::string(browser::KEPT_PACK_FILE))},
        {"url", site_texts_url()},
        {"used", t->pack().has_value()}};
    if (t->pack()) {
        pack["version"] = t->pack()->version;
        pack["date"] = t->pack()->date;
    }
    if (!t->pack_refused.empty()) pack["refused"] = t->pack_refused;
    return Json{{"ok", true},
                {"flows", t->to_json()},
                {"order", "site-texts.json, then the pack, then the built-in labels"},
                {"local", std::move(local)},
                {"pack", std::move(pack)}};
}

}  // namespace bridge
