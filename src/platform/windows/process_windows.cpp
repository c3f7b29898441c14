#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

namespace {

// The process and job handles of every child started by spawn_with_pipes, by process id.
// Holding the process handle keeps the id from being reused until reap().
struct Child {
    win::Handle process;
    win::Handle job;
};
std::mutex g_mu;  // guards g_children
std::map<long, Child> g_children;

// The handle is borrowed: it stays valid only until reap() erases the entry. The lock covers the
// lookup alone, so callers can wait on the handle without blocking other threads.
HANDLE child_process(long pid) {
    std::lock_guard lock(g_mu);
    auto it = g_children.find(pid);
    return it == g_children.end() ? nullptr : it->second.process.get();
}

// An anonymous pipe; the end the child uses is inheritable, ours is not.
void make_pipe(win::Handle& read_end, win::Handle& write_end, bool child_reads) {
    // The attributes make both ends inheritable; the last line takes that back for our end, which
    // is the write end when the child reads.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) throw PlatformError("pipe: " + win::last_error_text());
    read_end.reset(r);
    write_end.reset(w);
    SetHandleInformation(child_reads ? w : r, HANDLE_FLAG_INHERIT, 0);
}

// A job that ends every process in it when its last handle closes: when reap() closes it,
// or when this program ends in any way.
win::Handle make_job() {
    win::Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) throw PlatformError("job object: " + win::last_error_text());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits))
        throw PlatformError("job object: " + win::last_error_text());
    return job;
}

bool has_extension(const std::filesystem::path& p) {
    return !p.extension().empty();
}

// The comparison is made in lower case, so "Tool.EXE" passes.
bool executable_extension(const std::filesystem::path& p) {
    std::wstring ext = p.extension().wstring();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::towlower);
    return ext == L".exe" || ext == L".com" || ext == L".bat" || ext == L".cmd";
}

}  // namespace

// The child gets the read end of the command pipe and the write ends of the reply and output
// pipes; stdout and stderr share the output pipe. Our copies of the child's ends close when this
// function returns. That matters: while we held a write end, reading would never reach the end,
// even after the child exits.
PipedChild spawn_with_pipes(const std::filesystem::path& exe, const std::vector<std::string>& args,
                            const std::vector<std::string>& env) {
    if (!is_executable(exe)) throw PlatformError("not an executable file: " + path_text(exe));
    win::Handle cmd_r, cmd_w, reply_r, reply_w, out_r, out_w;
    make_pipe(cmd_r, cmd_w, true);
    make_pipe(reply_r, reply_w, false);
    make_pipe(out_r, out_w, false);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    win::Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                OPEN_EXISTING, 0, nullptr));

    // Inherited handles keep their values in the child, so the numbers name them there.
    std::vector<std::string> full = args;
    full.push_back("--remote-debugging-io-pipes=" + std::to_string(win::handle_fd(cmd_r.get())) +
                   "," + std::to_string(win::handle_fd(reply_w.get())));
    std::vector<HANDLE> inherit{cmd_r.get(), reply_w.get(), out_w.get()};
    // NUL serves as the child's stdin. If it could not be opened, it is left out of the list and
    // the child starts without one.
    if (nul) inherit.push_back(nul.get());

    win::Handle job = make_job();
    win::Started started;
    try {
        // Suspended until it is in the job, so that none of its own children escapes it.
        started = win::create_process(win::command_line(exe.wstring(), full), CREATE_SUSPENDED,
                                      inherit, nul.get(), out_w.get(), out_w.get(), nullptr, env);
    } catch (const PlatformError& e) {
        throw PlatformError("cannot start " + path_text(exe) + ": " + e.what());
    }
    // On failure the child is still suspended and would stay so forever, so it is ended here. The
    // error text is taken first because TerminateProcess can replace the last error.
    if (!AssignProcessToJobObject(job.get(), started.process.get())) {
        std::string why = win::last_error_text();
        TerminateProcess(started.process.get(), 1);
        throw PlatformError("cannot put " + path_text(exe) + " in a job object: " + why);
    }
    ResumeThread(started.thread.get());

    PipedChild child;
    child.pid = static_cast<long>(started.pid);
    // release() gives up ownership, so from here on the caller must close these three with
    // close_fd.
    child.command_fd = win::handle_fd(cmd_w.release());
    child.reply_fd = win::handle_fd(reply_r.release());
    child.output_fd = win::handle_fd(out_r.release());
    std::lock_guard lock(g_mu);
    // Moving the job into the map keeps it open past this function; closing its last handle would
    // end the child at once.
    g_children[child.pid] = Child{std::move(started.process), std::move(job)};
    return child;
}

bool wait_exited(long pid, std::chrono::milliseconds timeout) {
    HANDLE h = child_process(pid);
    if (!h) return true;
    // False means the timeout passed or the wait failed. The entry stays in either case, so reap()
    // is still needed. Do not reap the same id from another thread during the wait, since that
    // closes the handle.
    return WaitForSingleObject(h, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

// Ends the child and what it started, but keeps the entry; reap() must still follow. The lock is
// held throughout so that reap() cannot close the handles between lookup and use.
void kill_group(long pid) {
    std::lock_guard lock(g_mu);
    auto it = g_children.find(pid);
    if (it == g_children.end()) return;
    TerminateJobObject(it->second.job.get(), 1);
    TerminateProcess(it->second.process.get(), 1);
}

void reap(long pid) {
    HANDLE h = child_process(pid);
    if (!h) return;
    // Waits without a limit, so a child that will not exit by itself needs kill_group() first. The
    // lock is not held meanwhile, or that call from another thread could never get through.
    WaitForSingleObject(h, INFINITE);
    std::lock_guard lock(g_mu);
    g_children.erase(pid);
}

// Works on any process id, not just children from the map, and does nothing if the process cannot
// be opened.
void kill_process(long pid) {
    if (pid <= 0) return;
    win::Handle h(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
    if (h) TerminateProcess(h.get(), 1);
}

long current_pid() {
    return static_cast<long>(GetCurrentProcessId());
}

std::vector<ProcessEntry> list_processes() {
    std::vector<ProcessEntry> out;
    win::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return out;
    PROCESSENTRY32W e{};
    // Process32FirstW fails unless the size is set beforehand.
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap.get(), &e); ok; ok = Process32NextW(snap.get(), &e))
        out.push_back({static_cast<long>(e.th32ProcessID), win::narrow(e.szExeFile)});
    return out;
}

// Returns the number of bytes read, 0 at the end of the stream and -1 on an error. A closed write
// end shows up as ERROR_BROKEN_PIPE, which is the normal end of a pipe. One call reads at most 1
// MiB, so the count fits both DWORD and long.
long read_some(int fd, char* buf, std::size_t n) {
    DWORD got = 0;
    if (ReadFile(win::fd_handle(fd), buf, static_cast<DWORD>(std::min<std::size_t>(n, 1 << 20)),
                 &got, nullptr))
        return static_cast<long>(got);
    DWORD err = GetLastError();
    return err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF ? 0 : -1;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        DWORD put = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
        if (!WriteFile(win::fd_handle(fd), data.data(), chunk, &put, nullptr)) return false;
        // Advances by what was really written, which may be less than the chunk.
        data.remove_prefix(put);
    }
    return true;
}

bool wait_readable(int fd, std::chrono::milliseconds timeout) {
    // Anonymous pipes cannot be waited on, so this looks at them every few milliseconds.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        DWORD avail = 0;
        // A failed peek, as after the other side closed, counts as readable: the following
        // read_some then reports the end or the error instead of the caller waiting out the
        // timeout.
        if (!PeekNamedPipe(win::fd_handle(fd), nullptr, 0, nullptr, &avail, nullptr)) return true;
        if (avail > 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void close_fd(int fd) {
    if (fd != -1) CloseHandle(win::fd_handle(fd));
}

// Goes by the file's extension, not by its contents or access rights. Errors while looking it up
// count as no.
bool is_executable(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && executable_extension(p);
}

// Takes the first match in PATH order and skips empty entries. For "tool" each folder is tried
// with "tool" and then "tool.exe"; a .bat or .cmd is found only if the name spells out its
// extension.
std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    auto path = env("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    auto file = u8path(name);
    while (true) {
        auto semi = rest.find(';');
        // At the last entry semi is npos, and substr then takes all that is left.
        std::string_view dir = rest.substr(0, semi);
        if (!dir.empty()) {
            auto candidate = u8path(dir) / file;
            if (is_executable(candidate)) return candidate;
            if (!has_extension(file)) {
                candidate += L".exe";
                if (is_executable(candidate)) return candidate;
            }
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return std::nullopt;
}

}  // namespace platform
