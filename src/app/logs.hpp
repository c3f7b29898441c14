// The two text logs of the data folder: "app.log" (every line the user saw) and
// "errors.log" (detailed entries for support).
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// Appends "[YYYY-MM-DD HH:MM:SS] {line}" to "app.log". Best effort: failures are ignored.
void append_app_log(std::string_view line);
// "app.log" is moved aside once it passes APP_LOG_MAX_BYTES, as "app.log.1"; the older
// copies move up one number, and the one past APP_LOG_KEEP is dropped.
inline constexpr std::uintmax_t APP_LOG_MAX_BYTES = 5u * 1024 * 1024;
inline constexpr int APP_LOG_KEEP = 3;
// That rotation of a log file (exposed for tests).
void rotate_app_log(const std::filesystem::path& file, std::uintmax_t max_bytes, int keep);

// Appends an entry to "errors.log" (header, context, info, the exception's description),
// then caps the file. Never fails.
void log_error(std::string_view context, std::exception_ptr exc = nullptr,
               std::string_view extra = "");

// An entry's context, extra text and exception description are each cut to this many
// bytes, followed by " … [cut: {n} bytes in all]".
inline constexpr std::size_t ERROR_TEXT_MAX_BYTES = 4096;
std::string cut_for_error_log(std::string_view text);

// "{type}: {message}" of an exception, with the type demangled.
std::string describe_exception(std::exception_ptr exc);
// The message of an exception ("unknown error" for non-standard ones).
std::string exception_message(std::exception_ptr exc);

// Local time as text, through strftime.
std::string local_time_text(const char* fmt);

// Size cap of "errors.log": above MAX bytes it keeps its last KEEP characters.
inline constexpr std::size_t ERROR_LOG_MAX_BYTES = 2'000'000;
inline constexpr std::size_t ERROR_LOG_KEEP_CHARS = 1'000'000;
// Applies that cap to a file (exposed for tests).
void cap_error_log(const std::string& path_text);

}  // namespace app
