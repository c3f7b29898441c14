// FFmpeg's libraries, loaded at run time on the first media pre-flight rather than at
// start, and unloaded again when a long call is over: they pull in most of the program's
// shared libraries, and only the pre-flight needs them. Without them files go unchecked (the run
// says so once); the rest works.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/media_probe.hpp"

namespace media::av {

// The FFmpeg functions the pre-flight calls (defined in av_functions.hpp, which needs
// FFmpeg's headers).
struct Functions;

struct Loaded {
    std::shared_ptr<const Functions> functions;  // null when loading failed; holds the libraries
    std::string error;                           // why, naming the library or function
};

// The file name of one of FFmpeg's libraries ("avformat") at its major version.
using LibraryName = std::function<std::string(std::string_view base, int major)>;

// Loads libavutil, libavcodec and libavformat at the major versions of the headers this
// program was built with, and looks up every function of the table.
Loaded load(const LibraryName& library_name);

// probe_media() with this table: a failed one gives every file unchecked=true.
platform::MediaInfo probe_with(const Loaded& loaded, const std::string& path, bool decode_picture);

// The process's table: load() with the system's library names on first use (a failure is
// remembered too), kept until let_go(). The copy returned keeps the libraries loaded while
// it is used.
Loaded loaded();
// Lets go of the process's table: the libraries are unloaded once no probe uses them (their
// code and tables take about 20 MiB of the process), and the next probe loads them again.
void let_go();

}  // namespace media::av
