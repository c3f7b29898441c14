// A stand-in browser for the process tests. It finds its two pipe handles the way Chrome
// does (--remote-debugging-io-pipes=IN,OUT), answers one NUL-ended message with
// "echo:" + message, prints this computer's identifier on standard output (and with
// --print-env=NAME that variable), and then either exits or, with --linger, waits to be
// ended. With --cat it only copies its standard input to its standard output and exits 7.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

int wmain(int argc, wchar_t** argv) {
    int in = -1, out = -1;
    bool linger = false;
    std::string print_env;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--cat") {
            char buf[4096];
            DWORD n = 0, put = 0;
            HANDLE in_h = GetStdHandle(STD_INPUT_HANDLE), out_h = GetStdHandle(STD_OUTPUT_HANDLE);
            while (ReadFile(in_h, buf, sizeof buf, &n, nullptr) && n > 0)
                WriteFile(out_h, buf, n, &put, nullptr);
            return 7;
        }
        if (a.rfind(L"--print-env=", 0) == 0) print_env = platform::path_text(a.substr(12));
        const std::wstring flag = L"--remote-debugging-io-pipes=";
        if (a.rfind(flag, 0) == 0) {
            std::wstring v = a.substr(flag.size());
            auto comma = v.find(L',');
            in = std::stoi(v.substr(0, comma));
            out = std::stoi(v.substr(comma + 1));
        } else if (a == L"--linger") {
            linger = true;
        }
    }
    if (GetFileType(reinterpret_cast<HANDLE>(static_cast<intptr_t>(in))) != FILE_TYPE_PIPE ||
        GetFileType(reinterpret_cast<HANDLE>(static_cast<intptr_t>(out))) != FILE_TYPE_PIPE)
        return 3;
    std::string msg;
    char c = 0;
    while (platform::read_some(in, &c, 1) == 1 && c != '\0') msg += c;
    platform::write_all(out, std::string("echo:") + msg + '\0');
    std::printf("machine:%s\n", platform::machine_id().value_or("none").c_str());
    if (!print_env.empty())
        std::printf("env:%s\n", platform::env(print_env.c_str()).value_or("unset").c_str());
    std::fflush(stdout);
    if (linger) Sleep(INFINITE);
    return 0;
}
