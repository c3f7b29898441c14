/*
 * Turns a post about to go out into a small JSON file and back. write() creates the folder, picks
 * a name with mark_name() and hands the text to write_file_through(); the returned path is what
 * remove() takes later. left_over() reads the folder back and passes each file through
 * from_json(), whose refusal becomes a LeftOver without a mark. Both directions of the JSON run
 * over FIELDS and field_of(), so they share one set of keys.
 */
#include "engine/in_flight.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/json_util.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_text.hpp"

namespace fs = std::filesystem;

namespace engine {

namespace {

// The JSON keys, in the same order as the pointers in field_of(): position i here names pointer i
// there. A field added to one list must be added to the other at the same place.
constexpr const char* FIELDS[] = {"page_id", "page", "account", "kind",        "file", "name",
                                  "caption", "slot", "time",    "titles_file", "title"};

std::string* field_of(InFlightMark& m, std::string_view key) {
    std::string* const all[] = {&m.page_id, &m.page, &m.account, &m.kind,        &m.file, &m.name,
                                &m.caption, &m.slot, &m.time,    &m.titles_file, &m.title};
    for (std::size_t i = 0; i < std::size(FIELDS); ++i)
        if (key == FIELDS[i]) return all[i];
    return nullptr;
}

// A file name made of the page id and kind (letters, digits, '-' and '_' only) and a
// number that no other mark of this program run has.
std::string mark_name(const InFlightMark& m) {
    static std::atomic<unsigned long long> counter{0};
    std::string safe;
    for (char c : m.page_id + "_" + m.kind)
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The time comes first so that names sort by age: for present dates the microsecond counts
    // have equally many digits, so text order is number order. The counter parts two marks made
    // within one microsecond.
    return "mark-" + std::to_string(now) + "-" + std::to_string(++counter) + "-" +
           safe.substr(0, 80) + ".json";
}

}  // namespace

std::string slot_text(const std::optional<app::LocalDateTime>& when) {
    return when ? app::format_local(*when, "%Y-%m-%d %H:%M") : std::string("immediate");
}

std::optional<app::LocalDateTime> slot_of_text(const std::string& text) {
    app::LocalDateTime t;
    char tail = 0;
    // The %c after the minutes catches trailing text: "2025-03-04 09:30" fills 5 fields and is
    // taken, "2025-03-04 09:30x" fills 6 and "immediate" none, so both are refused.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &tail) != 5)
        return std::nullopt;
    return t;
}

app::Json unconfirmed_info(const std::string& caption,
                           const std::optional<app::LocalDateTime>& when,
                           const app::LocalDateTime& at) {
    return {{"caption", caption},
            {"scheduled_for", slot_text(when)},
            {"at", app::format_local(at, "%Y-%m-%d %H:%M:%S")}};
}

app::Json InFlightMark::to_json() const {
    app::Json j = app::Json::object();
    // field_of() hands out pointers that can be written through, which a const method cannot take
    // from *this, so the values are read from a copy.
    InFlightMark copy = *this;
    for (const char* key : FIELDS) j[key] = *field_of(copy, key);
    return j;
}

std::optional<InFlightMark> InFlightMark::from_json(const app::Json& j) {
    if (!j.is_object()) return std::nullopt;
    InFlightMark m;
    for (const char* key : FIELDS) {
        auto it = j.find(key);
        if (it == j.end()) {
            // The titles fields are optional: a caption that takes no title has none.
            if (std::string_view(key).starts_with("title")) continue;
            return std::nullopt;
        }
        if (!it->is_string()) return std::nullopt;
        *field_of(m, key) = it->get<std::string>();
    }
    // A name with NUL (or a line break) would name another file than the one it shows.
    for (const std::string* s : {&m.name, &m.file, &m.page_id, &m.kind, &m.titles_file})
        if (s->find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
            return std::nullopt;
    if (m.page_id.empty() || m.kind.empty() || m.name.empty()) return std::nullopt;
    return m;
}

std::optional<fs::path> InFlight::write(const InFlightMark& mark, std::string& why) const {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) {
        why = ec.message();
        return std::nullopt;
    }
    const fs::path file = dir_ / mark_name(mark);
    // Bytes that are not valid UTF-8 are replaced in the output, where dump() by default would
    // throw on them. An empty result means the write succeeded.
    why = platform::write_file_through(
        file, mark.to_json().dump(2, ' ', false, app::Json::error_handler_t::replace) + "\n");
    if (!why.empty()) return std::nullopt;
    return file;
}

void InFlight::remove(const fs::path& file) noexcept {
    std::error_code ec;
    fs::remove(file, ec);
}

std::vector<InFlight::LeftOver> InFlight::left_over() const {
    std::vector<LeftOver> out;
    std::error_code ec;
    if (!fs::is_directory(dir_, ec)) return out;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        const std::string name = platform::path_text(p.filename());
        if (name.ends_with(".tmp")) {
            // A mark whose write never finished: its press was never made.
            remove(p);
            continue;
        }
        if (name.starts_with("mark-") && name.ends_with(".json")) files.push_back(p);
    }
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
        LeftOver left{p, std::nullopt};
        std::ifstream in(p, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // With exceptions off, damaged or empty text parses to a discarded value, which is no
        // object, so from_json() refuses it and the file is still listed, with no mark.
        left.mark = InFlightMark::from_json(app::Json::parse(text.str(), nullptr, false));
        out.push_back(std::move(left));
    }
    return out;
}

}  // namespace engine
