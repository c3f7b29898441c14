// The self-updater: a manifest "version.json" names the newest version, where its build is
// (an https address or a Drive file), its SHA-256 digest and the release key's signature.
// A newer build is downloaded with resumption, checked (complete, large enough, an
// executable of this system, the digest, the signature) and handed over to a helper that
// swaps it in and starts it again once this program has exited.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "net/http.hpp"
#include "net/update_batch.hpp"

namespace net {

// A build that was not applied; the message says why.
class UpdateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The manifest's address (QUINT_UPDATE_URL when set).
std::string UPDATE_URL();
// Drive's file-download endpoint (QUINT_DRIVE_DOWNLOAD_URL when set) and the two hosts
// that make a reference a Drive one.
std::string DRIVE_DOWNLOAD_URL();
inline constexpr std::string_view DRIVE_SHARE_HOST = "drive.google.com";
std::string DRIVE_DOWNLOAD_HOST();

inline constexpr int DOWNLOAD_ATTEMPTS = 8;
inline constexpr std::uint64_t MIN_BUILD_BYTES = 1000000;
// The most a download may bring when version.json names no `size`.
inline constexpr std::uint64_t MAX_BUILD_BYTES = 512ull * 1024 * 1024;

// "1.47b.2" -> {1, 0, 2}: every dot-separated piece as a decimal number, 0 when it is not one.
std::vector<long long> _ver_tuple(std::string_view version);
// The manifest's `version` as text: a JSON number is read as written (1.47 -> "1.47"),
// "0" when absent.
std::string manifest_version(const app::Json& manifest);
// The Drive file id of a reference: after "/d/", else after "?id=" or "&id=", else the
// reference itself.
std::string _file_id(std::string_view ref);
// True for a bare id and for links on Drive's share or download host.
bool is_drive_ref(std::string_view ref);

// The release key this build trusts, as the 65-byte uncompressed P-256 point; empty when
// the build was made without one (then every update is refused).
std::string release_public_key();

// The text a release's signature covers: the version the manifest claims, the build's
// size and SHA-256 (lowercase hex) and whether it is a setup program. Signing these
// together rather than the bytes alone keeps a manifest from passing an older signed build
// off as a newer version, or a setup program off as the executable.
std::string release_statement(std::string_view version, std::uint64_t size,
                              std::string_view sha256_hex, bool installer);

// What a manifest says of its build beyond the address and digest.
struct ReleaseClaim {
    std::string version;                     // the manifest's version text
    std::optional<std::string> signature;    // hexadecimal DER ECDSA signature; absent: none
    std::optional<std::uint64_t> size = {};  // the build's size in bytes; absent: not named
};

// True when a download from `url` may be trusted to the network: https, or plain http to
// this machine's loopback address by one of its usual names (127.0.0.1, [::1], localhost),
// which only tests use. Other 127.x addresses are refused.
bool is_allowed_download_url(std::string_view url);

// The rule for a redirect of the manifest or the build, from `from` to `to`: the new
// address must be allowed (above), and on another host it must be https. Throws
// UpdateError naming where it went otherwise.
void check_redirect(const std::string& from, const std::string& to);

// What the updater needs from outside; each member left empty is the real one.
struct UpdaterDeps {
    app::Clock* clock = nullptr;       // real clock when null (back-off between attempts)
    std::filesystem::path executable;  // the running executable when empty
    // Starts a program with its arguments detached from this one, without waiting (the
    // helper that restarts the program once this one has exited). Real one when empty.
    std::function<void(const std::vector<std::string>& args)> start_detached;
    // The release key to trust instead of the built-in one (tests sign with their own).
    std::optional<std::string> public_key;
    // The name of the system package that installed a file, absent when none did (Linux:
    // asks dpkg-query). Real one when empty.
    std::function<std::optional<std::string>(const std::filesystem::path& file)> package_of;
};

// When the running program was installed by the system's package manager, a sentence
// saying that its updates come from there; absent otherwise (the updater may replace it).
std::optional<std::string> package_manager_note(const UpdaterDeps& deps = {});

// Fetches a reference (plain or Drive, with Drive's confirmation form) and hands its body
// to `on_data`; returns the final head. HTTP error statuses throw HttpStatusError.
// Every redirect is checked with check_redirect and, when `log` is given, logged.
HttpHead _open(const std::string& ref, const std::function<void(const HttpHead&)>& on_head,
               const std::function<void(std::string_view)>& on_data, std::chrono::seconds timeout,
               const app::LogFn& log = {});

// The manifest when its version is newer than `current`; absent otherwise. Network, HTTP
// and JSON errors reach the caller.
std::optional<app::Json> check(const std::string& update_url, std::string_view current);

// Downloads `url` into `dest`, resuming plain addresses with Range, up to eight attempts.
// Returns (bytes in the file, expected full length or 0). A download that would pass
// `limit` bytes, a file that cannot be written and a refused redirect stop it at once,
// without further attempts.
std::pair<std::uint64_t, std::uint64_t> _download_resumable(const std::string& url,
                                                            const std::filesystem::path& dest,
                                                            const app::LogFn& log,
                                                            app::Clock& clock,
                                                            std::uint64_t limit = MAX_BUILD_BYTES);

// Downloads, checks and hands the build over to the helper; returns once the
// helper runs. Throws UpdateError (or a download error) when nothing was applied; whatever
// was downloaded is deleted then. An empty `exe_url` is refused (no Drive lookup of an
// empty id); the download stops past `claim.size` (MAX_BUILD_BYTES when absent). A build without a
// signature of the release key over `claim`'s version, its size, digest and kind, and an address
// that is not https, are refused.
void download_and_apply(const std::string& exe_url, const app::LogFn& log,
                        const std::optional<std::string>& expected_sha, bool is_installer,
                        const ReleaseClaim& claim, const UpdaterDeps& deps = {});

// Lowercase hexadecimal SHA-256 of a file, read in pieces of 1 MiB.
std::string file_sha256(const std::filesystem::path& file);

}  // namespace net
