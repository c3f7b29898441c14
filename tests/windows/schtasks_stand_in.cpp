// A stand-in for schtasks.exe in the installer test (first on PATH there). Appends each
// call's arguments, one line of UTF-8 joined by " | ", to the file named by
// QUINT_SCHTASKS_LOG, and keeps the task names in that file's ".tasks" sibling: /Create
// adds the /TN name, /Delete removes it, /Query /FO CSV lists them as schtasks does.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
    const int len = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(len > 0 ? len - 1 : 0, '\0');
    if (len > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), len, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(L"QUINT_SCHTASKS_LOG", buf, 32768);
    if (n == 0 || n >= 32768) return 1;
    const std::filesystem::path log(std::wstring(buf, n));
    std::filesystem::path store = log;
    store += L".tasks";

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " | ") + a;
    std::ofstream(log, std::ios::app | std::ios::binary) << line << "\n";

    std::vector<std::string> tasks;
    {
        std::ifstream in(store, std::ios::binary);
        for (std::string t; std::getline(in, t);)
            if (!t.empty()) tasks.push_back(t);
    }
    std::string name;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "/TN") name = args[i + 1];
    if (!args.empty() && args[0] == "/Query") {
        for (const auto& t : tasks) std::cout << "\"\\" << t << "\",\"N/A\",\"Ready\"\r\n";
        return 0;
    }
    if (!args.empty() && args[0] == "/Create") {
        std::erase(tasks, name);
        tasks.push_back(name);
    } else if (!args.empty() && args[0] == "/Delete") {
        if (std::erase(tasks, name) == 0) return 1;
    }
    std::ofstream out(store, std::ios::trunc | std::ios::binary);
    for (const auto& t : tasks) out << t << "\n";
    return 0;
}
