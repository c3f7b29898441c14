#include "app/time_zone.hpp"

#include <algorithm>

#if QUINT_HAVE_TZ
#include <date/tz.h>
#endif
#if QUINT_TZ_BESIDE_PROGRAM
#include <mutex>

#include "platform/system.hpp"
#endif

namespace app {

#if QUINT_HAVE_TZ

namespace {

// The database, read once on first use. Where the system has none (Windows), its text files
// are in "tzdata" beside the program; a program without them knows no zone but the
// computer's.
const date::tzdb& database() {
#if QUINT_TZ_BESIDE_PROGRAM
    static std::once_flag named;
    std::call_once(named, [] {
        date::set_install(reinterpret_cast<const char*>(
            (platform::executable_dir() / "tzdata").u8string().c_str()));
    });
#endif
    return date::get_tzdb();
}

// The zone named, or none for "" and names the database does not hold.
const date::time_zone* find_zone(const std::string& name) {
    if (name.empty()) return nullptr;
    try {
        database();
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

date::local_seconds local_seconds_of(const LocalDateTime& wall) {
    using namespace std::chrono;
    return date::local_seconds{seconds{civil_minutes(wall) * 60 + wall.second}};
}

}  // namespace

bool zones_supported() {
    try {
        return !database().zones.empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool is_known_zone(const std::string& name) {
    return name.empty() || find_zone(name) != nullptr;
}

std::string computer_zone_name() {
    try {
        database();
        return std::string(date::current_zone()->name());
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> zone_names() {
    std::vector<std::string> out;
    try {
        const auto& db = database();
        for (const auto& z : db.zones) out.emplace_back(z.name());
    } catch (const std::exception&) {
        return {};
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

LocalDateTime to_zone(TimePoint t, const std::string& zone) {
    const date::time_zone* z = find_zone(zone);
    if (!z) return to_local(t);
    using namespace std::chrono;
    const auto local = z->to_local(floor<seconds>(t));
    const long long s = local.time_since_epoch().count();
    const long long minutes = s >= 0 ? s / 60 : -((-s + 59) / 60);
    LocalDateTime out = add_minutes(LocalDateTime{}, minutes);
    out.second = static_cast<int>(s - minutes * 60);
    return out;
}

TimePoint from_zone(const LocalDateTime& wall, const std::string& zone) {
    const date::time_zone* z = find_zone(zone);
    if (!z) return from_local(wall);
    const auto local = local_seconds_of(wall);
    const date::local_info info = z->get_info(local);
    // Unique and ambiguous times take the first offset; a skipped time the offset before
    // the change.
    const auto sys = date::sys_seconds{local.time_since_epoch() - info.first.offset};
    return TimePoint{std::chrono::duration_cast<TimePoint::duration>(sys.time_since_epoch())};
}

#else

bool zones_supported() {
    return false;
}

bool is_known_zone(const std::string& name) {
    // No database: a name is kept (the Page may move to a computer that has one), and
    // read as the computer's own zone.
    return name.size() < 64 && name.find_first_of("\r\n\t\"") == std::string::npos;
}

std::string computer_zone_name() {
    return {};
}

std::vector<std::string> zone_names() {
    return {};
}

LocalDateTime to_zone(TimePoint t, const std::string&) {
    return to_local(t);
}

TimePoint from_zone(const LocalDateTime& wall, const std::string&) {
    return from_local(wall);
}

#endif

LocalDateTime zone_to_local(const LocalDateTime& wall, const std::string& zone) {
    if (zone.empty()) return wall;
    return to_local(from_zone(wall, zone));
}

}  // namespace app
