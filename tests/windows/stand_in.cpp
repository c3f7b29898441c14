// A stand-in for the program (and for its setup build) in the update tests. On start it
// writes "<its own name>.ran" next to itself: the last four bytes of its own file (the
// tests append a mark to tell builds apart) and then its arguments (UTF-8), one per line.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

int wmain(int argc, wchar_t** argv) {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return 2;
    buf.resize(n);
    const std::filesystem::path self(buf);
    std::string mark(4, '\0');
    {
        std::ifstream in(self, std::ios::binary);
        in.seekg(-4, std::ios::end);
        in.read(mark.data(), 4);
    }
    std::string text = mark + "\n";
    for (int i = 1; i < argc; ++i) {
        const int len = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(len > 0 ? len - 1 : 0, '\0');
        if (len > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), len, nullptr, nullptr);
        text += a + "\n";
    }
    // Written aside and renamed, so that a reader never sees half of it.
    std::filesystem::path out = self;
    out.replace_extension(".ran");
    std::filesystem::path part = out;
    part += L".part";
    {
        std::ofstream o(part, std::ios::binary | std::ios::trunc);
        o << text;
    }
    return MoveFileExW(part.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
