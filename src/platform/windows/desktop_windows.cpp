#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/error.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

namespace {

// The console's output code page before use_utf8_console_output(); 0 when it set none.
std::atomic<UINT> g_console_cp{0};

// std::cout and std::cerr on a console: the program's UTF-8 goes in as UTF-16 through
// WriteConsoleW, which shows every character whatever the code page and whatever the C
// runtime does with bytes (Wine's converts them through the ANSI code page). Line by line,
// and never half of a character.
class ConsoleBuf : public std::streambuf {
  public:
    explicit ConsoleBuf(HANDLE console) : console_(console) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        if (c == '\n') write_complete();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<size_t>(n));
        if (std::char_traits<char>::find(s, static_cast<size_t>(n), '\n')) write_complete();
        return n;
    }
    int sync() override {
        write_complete();
        return 0;
    }

  private:
    // Writes what is pending up to a character that is still missing bytes.
    void write_complete() {
        size_t end = pending_.size();
        size_t lead = end;
        while (lead > 0 && end - lead < 4 &&
               (static_cast<unsigned char>(pending_[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const auto b = static_cast<unsigned char>(pending_[lead - 1]);
            const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (need > 1 && end - (lead - 1) < need) end = lead - 1;
        }
        const std::wstring text = win::widen(std::string_view(pending_).substr(0, end));
        DWORD put = 0;
        if (!text.empty())
            WriteConsoleW(console_, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
        pending_.erase(0, end);
    }

    HANDLE console_;
    std::string pending_;
};

void use_console_writer(DWORD which, std::ostream& stream) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return;  // a pipe
    stream.flush();
    // Lives as long as the process: the streams may be written to until its very end.
    stream.rdbuf(new ConsoleBuf(h));
}

BOOL WINAPI restore_on_signal(DWORD) {
    restore_console_output();
    return FALSE;  // the default handling (ending the process) goes on
}

std::wstring powershell() {
    return L"powershell";
}

// Runs `fn` on a thread of its own with COM in a single-threaded apartment, as the shell's
// dialogs need, whatever the calling thread already set up.
template <class F>
std::string on_sta_thread(F fn) {
    std::string result;
    std::thread t([&] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
            return;
        result = fn();
        CoUninitialize();
    });
    t.join();
    return result;
}

std::string run_dialog(bool folders,
                       const std::vector<std::pair<std::string, std::string>>& filters) {
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog))))
        return "";
    std::string chosen;
    FILEOPENDIALOGOPTIONS opts = 0;
    dialog->GetOptions(&opts);
    opts |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    if (folders)
        opts |= FOS_PICKFOLDERS;
    else
        opts |= FOS_FILEMUSTEXIST;
    dialog->SetOptions(opts);
    dialog->SetTitle(folders ? L"Choose a folder" : L"Choose a file");
    std::vector<std::wstring> texts;
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& [label, pattern] : filters) {
        texts.push_back(win::widen(label));
        texts.push_back(win::widen(pattern));
    }
    for (size_t i = 0; i + 1 < texts.size(); i += 2)
        specs.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    if (SUCCEEDED(dialog->Show(nullptr))) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item))) {
            PWSTR path = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                chosen = win::narrow(path);
                CoTaskMemFree(path);
            }
            item->Release();
        }
    }
    dialog->Release();
    return chosen;
}

}  // namespace

void open_in_desktop(const std::string& target) {
    // The shell opens the folder or URL itself; no command line is built from the text.
    std::wstring w = win::widen(target);
    auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (rc <= 32)
        throw PlatformError("cannot open " + target + " (shell error " +
                            std::to_string(static_cast<long long>(rc)) + ")");
}

bool desktop_notify(const std::string& title, const std::string& text, const NotifyClick& click) {
    // The PowerShell process shows the balloon and waits for its click on its own: it
    // outlives a scheduled run that ends right after.
    win::start_hidden(powershell(),
                      {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                       balloon_script(title, text, click.command)},
                      CREATE_NO_WINDOW);
    return true;
}

void let_others_take_foreground() {
    AllowSetForegroundWindow(ASFW_ANY);
}

void remove_internet_mark(const std::filesystem::path& file) {
    std::wstring stream = file.wstring() + L":Zone.Identifier";
    DeleteFileW(stream.c_str());
}

std::string pick_folder() {
    return on_sta_thread([] { return run_dialog(true, {}); });
}

std::string pick_file(const std::vector<std::pair<std::string, std::string>>& filters) {
    return on_sta_thread([&] { return run_dialog(false, filters); });
}

void show_error_box(const std::string& title, const std::string& text) {
    MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool has_desktop_session() {
    return true;
}

void leave_own_console() {
    // A console started for this process alone lists one process: ours. A shell's console
    // lists the shell too, and stays, so that command-line output still reaches it.
    DWORD ids[2];
    if (GetConsoleWindow() && GetConsoleProcessList(ids, 2) == 1) FreeConsole();
}

void use_utf8_console_output() {
    static std::once_flag writers;
    std::call_once(writers, [] {
        use_console_writer(STD_OUTPUT_HANDLE, std::cout);
        use_console_writer(STD_ERROR_HANDLE, std::cerr);
    });
    // For what else writes bytes into the console (the C runtime, programs started from here).
    const UINT old = GetConsoleOutputCP();
    if (old == 0 || old == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;  // no console
    g_console_cp = old;
    std::atexit(restore_console_output);
    SetConsoleCtrlHandler(restore_on_signal, TRUE);
}

void restore_console_output() {
    if (const UINT old = g_console_cp.exchange(0); old != 0) SetConsoleOutputCP(old);
}

}  // namespace platform
