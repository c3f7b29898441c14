// What the logs and the error reports need of the system: the local time, appends that
// never interleave, files that are never written through a planted link, stack frames
// (diagnostics_posix.cpp, diagnostics_windows.cpp).
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The local calendar time of `t` (thread-safe, unlike std::localtime).
std::tm local_tm(std::time_t t);

// Appends `bytes` to `file` (made when missing) in one write, so lines of concurrent
// writers never interleave. False when the file cannot be opened or written.
bool append_to_file(const std::filesystem::path& file, std::string_view bytes);

// Writes `bytes` into a file that this call creates: one already there under that name (a
// file, a link, anything) makes it fail, so no planted link is ever followed. False with
// the reason in `why` when the file cannot be created or written; a file it created is
// removed again then.
bool write_new_file(const std::filesystem::path& file, std::string_view bytes, std::string& why);

// The calling thread's stack, one frame a line (most recent call first, `skip` frames of
// the callers left out): mangled symbol names on Linux, module+offset on Windows.
std::vector<std::string> stack_frames(int skip);

}  // namespace platform
