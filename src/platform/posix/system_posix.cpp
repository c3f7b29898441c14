#include <malloc.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <fstream>

#include "platform/path_text.hpp"
#include "platform/sha256.hpp"
#include "platform/system.hpp"

namespace platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

namespace {

std::optional<std::string> non_empty_env(const char* name) {
    auto v = env(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

}  // namespace

// The first non-empty variable wins; LOCALAPPDATA is honoured here too. An empty path means that
// none was set.
std::filesystem::path user_data_root() {
    if (auto v = non_empty_env("LOCALAPPDATA")) return u8path(*v);
    if (auto v = non_empty_env("XDG_DATA_HOME")) return u8path(*v);
    if (auto v = non_empty_env("HOME")) return u8path(*v) / ".local" / "share";
    return {};
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Passing `ec` again keeps this fallback from throwing.
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

// The same OS id gives the same result on each call. The 16 hex digits kept are the first 64 bits
// of the digest.
std::optional<std::string> machine_id() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file);
        std::string raw;
        if (in && std::getline(in, raw) && !raw.empty()) {
            // Salted so the value shown in logs cannot be matched to the raw OS id.
            return sha256_hex("quintvale-machine:" + raw).substr(0, 16);
        }
    }
    return std::nullopt;
}

std::optional<unsigned> cpu_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n <= 0) return std::nullopt;
    return static_cast<unsigned>(n);
}

std::optional<std::uint64_t> physical_memory_bytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib >> unit) {
        if (key == "MemTotal:") return kib * 1024ULL;
    }
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0)
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    return std::nullopt;
}

#ifdef __GLIBC__
namespace {
// glibc raises its mmap and trim thresholds as large blocks come and go (a 4 MiB buffer
// freed lets each arena keep 8 MiB of free memory at its top), and malloc_trim() gives back
// the free blocks inside every arena but the free top only of the main one: the worker
// threads' arenas kept what a long call freed there. Fixed thresholds (set before main)
// make every arena give back a free top above TRIM as it forms; blocks of MMAP and more
// are mapped on their own and unmapped when freed.
constexpr int MMAP = 512 * 1024, TRIM = 1024 * 1024;
[[maybe_unused]] const bool FIXED_THRESHOLDS =
    ::mallopt(M_MMAP_THRESHOLD, MMAP) == 1 && ::mallopt(M_TRIM_THRESHOLD, TRIM) == 1;
}  // namespace
#endif

void release_free_memory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

void make_private(const std::filesystem::path& p) {
    struct stat st {};
    // chmod follows symbolic links, so a link is left alone rather than changing its target.
    // Otherwise group and other bits are dropped: 0644 becomes 0600.
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    if ((st.st_mode & 077) == 0) return;
    ::chmod(p.c_str(), st.st_mode & 07700);
}

bool running_as_root() {
    return geteuid() == 0;
}

bool is_remote_session() {
    return false;
}

}  // namespace platform
