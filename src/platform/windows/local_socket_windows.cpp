// The data-folder owner's OS half on Windows: LockFileEx on the lock file, and a named pipe
// whose access list admits only the current user. A socket path names its pipe through a
// hash of the path, so each data folder has a pipe of its own.
#include <windows.h>
// after windows.h
#include <sddl.h>

#include "platform/error.hpp"
#include "platform/local_socket.hpp"
#include "platform/path_text.hpp"
#include "platform/sha256.hpp"
#include "platform/windows/local_pipe.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

namespace {

// The lock covers one byte far past the end of the file, so the holder's process id at the
// start of the file stays readable to the others.
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;
constexpr DWORD PIPE_BUFFER = 65536;

}  // namespace

std::wstring win::pipe_name(const std::filesystem::path& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    std::wstring text = (ec ? path : abs).lexically_normal().wstring();
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return L"\\\\.\\pipe\\quintvale-" + widen(sha256_hex(narrow(text)).substr(0, 32));
}

namespace {

// The current user's SID, as held in the process token; empty on failure.
std::vector<unsigned char> user_sid(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    win::Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buf(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    std::vector<unsigned char> out(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(out.size()), out.data(), sid);
    return out;
}

}  // namespace

std::wstring win::user_only_sddl() {
    auto sid = user_sid(GetCurrentProcess());
    if (sid.empty()) throw PlatformError("cannot read this user's SID: " + last_error_text());
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid.data(), &text))
        throw PlatformError("cannot read this user's SID: " + last_error_text());
    std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(text) + L")";
    LocalFree(text);
    return sddl;
}

namespace {

HANDLE new_instance(const std::wstring& name, bool first) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(win::user_only_sddl().c_str(),
                                                              SDDL_REVISION_1, &sd, nullptr))
        throw PlatformError("cannot build the pipe's access list: " + win::last_error_text());
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    // The first instance must be ours alone: a pipe of that name made by anyone else (who
    // could then read our calls) makes listening fail instead.
    if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    HANDLE h = CreateNamedPipeW(
        name.c_str(), open_mode,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER, PIPE_BUFFER, 0, &sa);
    DWORD err = GetLastError();
    LocalFree(sd);
    if (h == INVALID_HANDLE_VALUE)
        throw PlatformError("cannot listen on " + win::narrow(name) + ": " + win::error_text(err));
    return h;
}

// One overlapped operation on a handle: started by `start`, waited for up to `timeout`,
// cancelled when it did not finish. Gives the bytes moved, or absent on time-out or error
// (`timed_out` tells which).
template <class Start>
std::optional<DWORD> overlapped(HANDLE h, DWORD timeout, bool& timed_out, Start start,
                                HANDLE wake = nullptr) {
    timed_out = false;
    OVERLAPPED ov{};
    win::Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return std::nullopt;
    ov.hEvent = event.get();
    DWORD n = 0;
    if (start(&ov)) {
        if (!GetOverlappedResult(h, &ov, &n, TRUE)) return std::nullopt;
        return n;
    }
    DWORD err = GetLastError();
    if (err != ERROR_IO_PENDING) {
        SetLastError(err);
        return std::nullopt;
    }
    HANDLE waits[2] = {event.get(), wake};
    if (WaitForMultipleObjects(wake ? 2 : 1, waits, FALSE, timeout) != WAIT_OBJECT_0) {
        CancelIoEx(h, &ov);
        if (GetOverlappedResult(h, &ov, &n, TRUE)) return n;  // it finished meanwhile
        timed_out = GetLastError() == ERROR_OPERATION_ABORTED;
        return std::nullopt;
    }
    if (!GetOverlappedResult(h, &ov, &n, FALSE)) return std::nullopt;
    return n;
}

// True when a client is connected to the instance, waiting up to `timeout` for one (less
// once `wake` is set; a client already connected still counts).
bool connect_instance(HANDLE h, DWORD timeout, HANDLE wake = nullptr) {
    bool timed_out = false;
    auto r = overlapped(
        h, timeout, timed_out, [&](OVERLAPPED* ov) { return ConnectNamedPipe(h, ov) != 0; }, wake);
    if (r.has_value() || GetLastError() == ERROR_PIPE_CONNECTED) return true;
    // A client that came and went leaves the instance unusable until it is disconnected.
    if (GetLastError() == ERROR_NO_DATA) DisconnectNamedPipe(h);
    return false;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::try_take(const std::filesystem::path& file) {
    HANDLE h = CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw PlatformError("cannot open " + path_text(file) + ": " + win::last_error_text());
    OVERLAPPED at{};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return nullptr;
        throw PlatformError("cannot lock " + path_text(file) + ": " + win::error_text(err));
    }
    std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD put = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    if (SetEndOfFile(h)) WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &put, nullptr);
    return std::unique_ptr<FileLock>(new FileLock(win::handle_fd(h)));
}

FileLock::~FileLock() {
    OVERLAPPED at{};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    UnlockFileEx(win::fd_handle(fd_), 0, 1, 0, &at);
    CloseHandle(win::fd_handle(fd_));
}

LocalStream::~LocalStream() {
    CloseHandle(win::fd_handle(fd_));
}

long LocalStream::send_some(const char* data, std::size_t size) {
    HANDLE h = win::fd_handle(fd_);
    bool timed_out = false;
    auto n = overlapped(h, INFINITE, timed_out, [&](OVERLAPPED* ov) {
        return WriteFile(h, data, static_cast<DWORD>(size), nullptr, ov) != 0;
    });
    return n ? static_cast<long>(*n) : -1;
}

std::optional<std::size_t> LocalStream::receive_some(char* buf, std::size_t size,
                                                     std::chrono::milliseconds timeout,
                                                     bool& timed_out) {
    HANDLE h = win::fd_handle(fd_);
    auto n = overlapped(h, static_cast<DWORD>(timeout.count()), timed_out, [&](OVERLAPPED* ov) {
        return ReadFile(h, buf, static_cast<DWORD>(size), nullptr, ov) != 0;
    });
    if (!n) return std::nullopt;
    return static_cast<std::size_t>(*n);
}

std::unique_ptr<LocalServer> LocalServer::listen(const std::filesystem::path& path) {
    HANDLE h = new_instance(win::pipe_name(path), true);
    // wake() sets this event for good, as a shutting-down owner wants every later accept()
    // to return at once; the second descriptor is not needed here.
    HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!wake) {
        CloseHandle(h);
        throw PlatformError("cannot make an event: " + win::last_error_text());
    }
    return std::unique_ptr<LocalServer>(
        new LocalServer(win::handle_fd(h), path, win::handle_fd(wake), -1));
}

LocalServer::~LocalServer() {
    if (fd_ != -1) CloseHandle(win::fd_handle(fd_));
    CloseHandle(win::fd_handle(wake_read_));
}

void LocalServer::wake() {
    SetEvent(win::fd_handle(wake_read_));
}

std::unique_ptr<LocalStream> LocalServer::accept(std::chrono::milliseconds timeout) {
    if (fd_ == -1) return nullptr;
    HANDLE h = win::fd_handle(fd_);
    if (!connect_instance(h, static_cast<DWORD>(timeout.count()), win::fd_handle(wake_read_)))
        return nullptr;
    // The connected instance becomes the stream; a fresh one waits for the next client.
    fd_ = -1;
    if (linked_) {
        try {
            fd_ = win::handle_fd(new_instance(win::pipe_name(path_), false));
        } catch (const PlatformError&) {
            linked_ = false;
        }
    }
    return std::make_unique<LocalStream>(win::handle_fd(h));
}

void LocalServer::unlink() {
    if (!linked_) return;
    linked_ = false;
    // A client already connected to the waiting instance can still be accepted.
    if (fd_ != -1 && !connect_instance(win::fd_handle(fd_), 0)) {
        CloseHandle(win::fd_handle(fd_));
        fd_ = -1;
    }
}

std::unique_ptr<LocalStream> local_connect(const std::filesystem::path& path) {
    const std::wstring name = win::pipe_name(path);
    for (int attempt = 0; attempt < 20; ++attempt) {
        HANDLE h = CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // Every instance busy: the owner makes a new one right after each accept.
            if (GetLastError() != ERROR_PIPE_BUSY) return nullptr;
            WaitNamedPipeW(name.c_str(), 250);
            continue;
        }
        win::Handle pipe(h);
        // The pipe's name is visible to every user, so the server is checked to be this
        // same user before anything is sent to it.
        ULONG server_pid = 0;
        if (!GetNamedPipeServerProcessId(h, &server_pid)) return nullptr;
        win::Handle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server_pid));
        if (!server) return nullptr;
        auto theirs = user_sid(server.get());
        auto ours = user_sid(GetCurrentProcess());
        if (theirs.empty() || theirs != ours) return nullptr;
        return std::make_unique<LocalStream>(win::handle_fd(pipe.release()));
    }
    return nullptr;
}

}  // namespace platform
