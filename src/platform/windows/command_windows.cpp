/*
 * Runs a program to its end with given input and collects its output, and tells where the running
 * executable is. Two pipes join this process to the child: one thread feeds the input while the
 * calling thread reads output and errors merged in one stream. The exit code is fetched only after
 * the output has ended, the feeding thread has been joined and the process has exited.
 */
#include <windows.h>

#include <thread>

#include "platform/command.hpp"
#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

CommandResult run_command(const std::vector<std::string>& argv, const std::string& input) {
    CommandResult result;
    if (argv.empty()) return result;
    // PATH is searched first; the name is taken as a path only when that finds nothing.
    auto program = find_on_path(argv[0]);
    if (!program && is_executable(u8path(argv[0]))) program = u8path(argv[0]);
    if (!program) return result;

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE in_r = nullptr, in_w = nullptr, out_r = nullptr, out_w = nullptr;
    if (!CreatePipe(&in_r, &in_w, &sa, 0)) return result;
    win::Handle child_in(in_r), feed(in_w);
    if (!CreatePipe(&out_r, &out_w, &sa, 0)) return result;
    win::Handle collect(out_r), child_out(out_w);
    // Our two ends must not be inherited: a child holding a copy of the feed's write end would
    // keep its own input from ever ending.
    SetHandleInformation(feed.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(collect.get(), HANDLE_FLAG_INHERIT, 0);

    win::Started started;
    try {
        std::vector<std::string> args(argv.begin() + 1, argv.end());
        started = win::create_process(win::command_line(program->wstring(), args), CREATE_NO_WINDOW,
                                      {child_in.get(), child_out.get()}, child_in.get(),
                                      child_out.get(), child_out.get(), nullptr);
    } catch (const PlatformError&) {
        return result;
    }
    // Our copies of the child's ends go now. While this process held the output's write end, the
    // read loop below would never see the pipe break.
    child_in.reset();
    child_out.reset();
    // The input goes in on a thread of its own, so that neither pipe can fill up while the
    // other side waits.
    std::thread writer([&] {
        write_all(win::handle_fd(feed.get()), input);
        // Closing the write end is what tells the child that its input is complete.
        feed.reset();
    });
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(collect.get(), buf, sizeof buf, &n, nullptr) && n > 0)
        result.output.append(buf, n);
    writer.join();
    WaitForSingleObject(started.process.get(), INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(started.process.get(), &code)) result.status = static_cast<int>(code);
    return result;
}

std::filesystem::path executable_path() {
    auto exe = win::module_path();
    return exe.empty() ? executable_dir() / "quintvale.exe" : exe;
}

}  // namespace platform
