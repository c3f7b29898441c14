#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <shobjidl.h>

#include <thread>

#include "platform/platform.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

namespace {

constexpr DWORD STALE_CHROME_TIMEOUT_MS = 25000;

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

bool desktop_notify(const std::string& title, const std::string& text) {
    win::start_hidden(
        powershell(),
        {"-NoProfile", "-WindowStyle", "Hidden", "-Command", balloon_script(title, text)},
        CREATE_NO_WINDOW);
    return true;
}

bool end_stale_chrome(const std::filesystem::path& profile_dir) {
    try {
        auto proc = win::start_hidden(powershell(),
                                      {"-NoProfile", "-NonInteractive", "-Command",
                                       stale_chrome_script(path_text(profile_dir))},
                                      CREATE_NO_WINDOW);
        if (WaitForSingleObject(proc.get(), STALE_CHROME_TIMEOUT_MS) != WAIT_OBJECT_0)
            TerminateProcess(proc.get(), 1);
    } catch (const PlatformError&) {
        // No PowerShell: the launch that follows reports what still fails.
    }
    return true;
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

}  // namespace platform
