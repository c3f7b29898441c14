#include "platform/windows/win_util.hpp"

#include <bcrypt.h>

#include <algorithm>
#include <cwchar>

#include "platform/command.hpp"
#include "platform/error.hpp"
#include "platform/system.hpp"

namespace platform::win {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call measures and the second fills. With an explicit length no terminator is
    // counted, so n is exactly the string's size.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string error_text(DWORD code) {
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the
    // cast of a pointer to the pointer and the LocalFree below.
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = n ? narrow(std::wstring_view(buf, n)) : std::string("error");
    if (buf) LocalFree(buf);
    // System messages end in a line break, which would split the text from the code appended after
    // it.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text + " (code " + std::to_string(code) + ")";
}

std::string last_error_text() {
    return error_text(GetLastError());
}

std::wstring quote_arg(std::wstring_view arg) {
    return widen(windows_quote_arg(narrow(arg)));
}

std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args) {
    std::wstring line = quote_arg(program);
    for (const auto& a : args) line += L" " + quote_arg(widen(a));
    return line;
}

namespace {

std::wstring upper(std::wstring s) {
    CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// The name of a "NAME=value" entry; a leading "=" belongs to the name ("=C:=C:\dir").
std::wstring entry_name(const std::wstring& entry) {
    // The search starts at index 1 to step over a leading "=": "Path=C:\bin" gives "PATH" and
    // "=C:=C:\dir" gives "=C:". An entry with no later "=" is its own name.
    return upper(entry.substr(0, entry.find(L'=', 1)));
}

// This process's environment with `env` laid over it, as a block for CreateProcessW.
std::wstring environment_block(const std::vector<std::string>& env) {
    std::vector<std::wstring> extra;
    std::vector<std::wstring> names;
    for (const auto& e : env) {
        extra.push_back(widen(e));
        names.push_back(entry_name(extra.back()));
    }
    std::wstring block;
    if (wchar_t* current = GetEnvironmentStringsW()) {
        // The block is a run of null-terminated strings ended by an empty one, so the step is the
        // length plus its terminator.
        for (const wchar_t* p = current; *p; p += wcslen(p) + 1) {
            std::wstring entry(p);
            if (std::find(names.begin(), names.end(), entry_name(entry)) == names.end())
                block += entry + L'\0';
        }
        FreeEnvironmentStringsW(current);
    }
    for (const auto& e : extra) block += e + L'\0';
    // The extra null is the empty string that ends the block.
    return block + L'\0';
}

}  // namespace

// The line is taken by value because CreateProcessW may write into the buffer it is given.
Started create_process(std::wstring line, DWORD flags, const std::vector<HANDLE>& inherit,
                       HANDLE in, HANDLE out, HANDLE err, const wchar_t* working_dir,
                       const std::vector<std::string>& env) {
    std::wstring block;
    if (!env.empty()) block = environment_block(env);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    // With three null handles the flag stays off, so the child gets its default standard handles.
    if (in || out || err) {
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = in;
        si.StartupInfo.hStdOutput = out;
        si.StartupInfo.hStdError = err;
    }
    std::vector<char> attr_buf;
    // The attribute list keeps a pointer to this array, so it must outlive the CreateProcessW
    // call.
    std::vector<HANDLE> list = inherit;
    if (!list.empty()) {
        SIZE_T size = 0;
        // This call fails by design and reports the buffer size needed for one attribute.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attr_buf.resize(size);
        si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
        if (!InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size) ||
            !UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       list.data(), list.size() * sizeof(HANDLE), nullptr, nullptr))
            throw PlatformError("cannot prepare the handle list: " + last_error_text());
        // Without this flag CreateProcessW would not read the attribute list.
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    BOOL ok =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, list.empty() ? FALSE : TRUE,
                       flags | CREATE_UNICODE_ENVIRONMENT, block.empty() ? nullptr : block.data(),
                       working_dir, &si.StartupInfo, &pi);
    // Saved before the attribute list is deleted, which could change the last error.
    DWORD err_code = GetLastError();
    if (si.lpAttributeList) DeleteProcThreadAttributeList(si.lpAttributeList);
    if (!ok) throw PlatformError(error_text(err_code));
    Started s;
    s.process.reset(pi.hProcess);
    s.thread.reset(pi.hThread);
    s.pid = pi.dwProcessId;
    return s;
}

Handle start_hidden(const std::wstring& program, const std::vector<std::string>& args, DWORD flags,
                    const wchar_t* working_dir) {
    // The TRUE makes the NUL handle inheritable, which a handle must be to stand in the inherit
    // list.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, OPEN_EXISTING, 0, nullptr));
    std::vector<HANDLE> inherit;
    if (nul) inherit.push_back(nul.get());
    try {
        // The process handle moves out to the caller, while the thread handle closes with the
        // temporary. The parent's NUL handle closes on return; the child keeps its inherited one.
        return std::move(create_process(command_line(program, args), flags, inherit, nul.get(),
                                        nul.get(), nul.get(), working_dir)
                             .process);
    } catch (const PlatformError& e) {
        throw PlatformError("cannot start " + narrow(program) + ": " + e.what());
    }
}

std::filesystem::path module_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut off, so the buffer doubles,
        // from 260 to 520 and so on, until the path fits with room to spare.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace platform::win
