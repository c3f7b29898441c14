/*
 * Appends to two text logs in the data folder and turns exceptions into text for them. A line for
 * the first log is stamped, appended and followed by a size check that may shift the numbered
 * copies. An entry for the second is built from shortened parts and appended, then the file is
 * trimmed to its tail. Each log has its own mutex, held from the append through the size step, so
 * one thread's rename cannot fall into another's append.
 */
#include "app/logs.hpp"

#include <cxxabi.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "app/paths.hpp"
#include "platform/diagnostics.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"

namespace app {

namespace {

std::mutex g_error_mu;  // guards writes to "errors.log": one entry at a time
std::mutex g_app_mu;    // guards the rotation of "app.log" against the appends

std::string demangle(const char* name) {
    int status = 0;
    // __cxa_demangle returns a malloc buffer, hence free as the deleter. A name it cannot decode
    // gives a nonzero status and comes back unchanged.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// The call stack where the error is being recorded; C++ keeps no stack of the throw point.
std::string stack_text() {
    std::string out = "Stack (where the error was caught, most recent call first):\r\n";
    for (std::string s : platform::stack_frames(2)) {
        // "binary(mangled+0x12) [0x...]": show the demangled name where there is one.
        auto open = s.find('('), plus = s.find('+', open == std::string::npos ? 0 : open);
        // The name must not be empty, so "app(+0x12)" stays as it is. In "app(_Z3foov+0x12)" open
        // is 3 and plus is 11, and the result is "app(foo()+0x12)".
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1)
            s = s.substr(0, open + 1) + demangle(s.substr(open + 1, plus - open - 1).c_str()) +
                s.substr(plus);
        out += "  " + s + "\r\n";
    }
    return out;
}

}  // namespace

// The byte at n is the first one dropped, so the cut moves back while that is a continuation byte.
// With a three-byte character at offsets 4095 to 4097, n goes from 4096 to 4095 and the whole
// character is left out. The note comes on top of the limit.
std::string cut_for_error_log(std::string_view text) {
    if (text.size() <= ERROR_TEXT_MAX_BYTES) return std::string(text);
    // Cut on a character boundary: never inside a UTF-8 sequence.
    std::size_t n = ERROR_TEXT_MAX_BYTES;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n)) + " … [cut: " + std::to_string(text.size()) +
           " bytes in all]";
}

std::string local_time_text(const char* fmt) {
    std::time_t t = std::time(nullptr);
    const std::tm tm = platform::local_tm(t);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

void rotate_app_log(const std::filesystem::path& file, std::uintmax_t max_bytes, int keep) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // A missing file sets ec and ends here; a file of exactly max_bytes stays.
    if (ec || size <= max_bytes) return;
    auto numbered = [&](int n) {
        auto p = file;
        p += "." + std::to_string(n);
        return p;
    };
    // app.log.3 goes, .2 becomes .3, .1 becomes .2, app.log becomes .1.
    std::filesystem::remove(numbered(keep), ec);
    // Highest number first, so no copy is overwritten before it has moved. A copy that does not
    // exist yet only sets ec, and the loop goes on.
    for (int n = keep - 1; n >= 1; --n) std::filesystem::rename(numbered(n), numbered(n + 1), ec);
    std::filesystem::rename(file, numbered(1), ec);
}

void append_app_log(std::string_view line) {
    try {
        std::string text = "[" + local_time_text("%Y-%m-%d %H:%M:%S") + "] ";
        text += line;
        text += "\r\n";
        const auto file = LOG_FILE();
        std::lock_guard lock(g_app_mu);
        platform::append_to_file(file, text);
        // Runs after the append, so the line that crosses the limit goes into the copy moved
        // aside.
        rotate_app_log(file, APP_LOG_MAX_BYTES, APP_LOG_KEEP);
    } catch (...) {
        // The log file is best effort; the line still reaches the window.
    }
}

std::string exception_message(std::exception_ptr exc) {
    if (!exc) return "";
    try {
        // Rethrowing gives access to the object behind the pointer; its text is copied out before
        // the handler ends.
        std::rethrow_exception(exc);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string describe_exception(std::exception_ptr exc) {
    if (!exc) return "";
    try {
        std::rethrow_exception(exc);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void cap_error_log(const std::string& path_text) {
    auto file = platform::u8path(path_text);
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size <= ERROR_LOG_MAX_BYTES) return;
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Keep the last KEEP characters of the text, skipping bytes that are not UTF-8.
    std::string valid;
    valid.reserve(bytes.size());
    size_t chars = 0;
    for (size_t i = 0; i < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte tells the length: 0xE2 gives 3, a stray continuation byte gives 0.
        size_t len = c < 0x80           ? 1
                     : (c >> 5) == 0x6  ? 2
                     : (c >> 4) == 0xE  ? 3
                     : (c >> 3) == 0x1E ? 4
                                        : 0;
        bool ok = len > 0 && i + len <= bytes.size();
        for (size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
        if (!ok) {
            // Skips a single byte, so a valid character right after a broken one is still found.
            ++i;
            continue;
        }
        valid.append(bytes, i, len);
        ++chars;
        i += len;
    }
    // The counts are unsigned, hence the test before subtracting. With 1,500,000 characters, drop
    // is 500,000.
    size_t drop = chars > ERROR_LOG_KEEP_CHARS ? chars - ERROR_LOG_KEEP_CHARS : 0;
    size_t pos = 0;
    while (drop > 0 && pos < valid.size()) {
        ++pos;
        while (pos < valid.size() && (static_cast<unsigned char>(valid[pos]) >> 6) == 0x2) ++pos;
        --drop;
    }
    auto tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        // Done before the write, so the log text never sits in a file without this setting.
        platform::make_private(tmp);
        out.write(valid.data() + pos, static_cast<std::streamsize>(valid.size() - pos));
        if (!out) return;
    }
    // The block above has closed the stream; the finished copy now takes the log's place.
    std::filesystem::rename(tmp, file, ec);
}

void log_error(std::string_view context, std::exception_ptr exc, std::string_view extra) {
    try {
        std::lock_guard lock(g_error_mu);
        std::string entry = "\r\n===== " + local_time_text("%Y-%m-%d %H:%M:%S") + " | machine " +
                            platform::machine_id().value_or("?") + " =====\r\n";
        // One call with a huge argument must not push every older entry out of the file.
        entry += "context: ";
        entry += cut_for_error_log(context);
        entry += "\r\n";
        if (!extra.empty()) {
            entry += "info: ";
            entry += cut_for_error_log(extra);
            entry += "\r\n";
        }
        // Without an exception the entry has neither stack nor description.
        if (exc) entry += stack_text() + cut_for_error_log(describe_exception(exc)) + "\r\n";
        auto file = ERROR_LOG();
        platform::append_to_file(file, entry);
        cap_error_log(platform::path_text(file));
    } catch (...) {
        // Recording an error must never raise one of its own.
    }
}

}  // namespace app
