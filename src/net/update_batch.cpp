// The Windows batch files of the self-updater, kept free of third-party headers so that
// the Windows tests can build and run them on their own.
#include "net/update_batch.hpp"

#include <string_view>
#include <vector>

namespace net {

namespace {

// A path inside double quotes in a batch file, with "%" doubled so that no part of a
// folder name is expanded as a variable. Windows paths cannot hold a double quote.
std::string batch_quoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// A path outside quotes in a batch file: "%" doubled and every other character that cmd
// reads as an operator escaped with "^", so that the program receives the path as it is.
std::string batch_bare(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '%') out += '%';
        if (std::string_view("&|<>^()").find(c) != std::string_view::npos) out += '^';
        out += c;
    }
    return out;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

}  // namespace

std::string installer_batch(const std::string& fresh, const std::string& current) {
    return crlf_lines({
        "@echo off",
        "ping 127.0.0.1 -n 3 >nul",
        // The setup program's own switches: silent, into the folder of the running program.
        // Its "/D=" takes the rest of the line as the folder, unquoted even with blanks.
        batch_quoted(fresh) +
            " /S /D=" + batch_bare(current.substr(0, current.find_last_of("\\/"))),
        "del " + batch_quoted(fresh) + " >nul 2>&1",
        "start \"\" " + batch_quoted(current),
        "del \"%~f0\"",
    });
}

std::string exe_batch(const std::string& fresh, const std::string& current) {
    // Inside PowerShell's single quotes a single quote is doubled; PowerShell also takes the
    // typographic quotes U+2018 to U+201B (UTF-8 E2 80 98..9B) as single quotes, so a
    // folder named "Ann’s" would otherwise end the string.
    std::string ps_path;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const char c = current[i];
        if (c == '%') ps_path += '%';
        if (c == '\'') ps_path += '\'';
        const auto third = static_cast<unsigned char>(i + 2 < current.size() ? current[i + 2] : 0);
        if (current.compare(i, 2, "\xE2\x80") == 0 && third >= 0x98 && third <= 0x9B) {
            const std::string quote = current.substr(i, 3);
            ps_path += quote + quote;
            i += 2;
            continue;
        }
        ps_path += c;
    }
    return crlf_lines({
        "@echo off",
        "set N=0",
        ":wait",
        "move /Y " + batch_quoted(fresh) + " " + batch_quoted(current) + " >nul 2>&1",
        "if errorlevel 1 (",
        "  set /a N+=1",
        "  if %N% lss 30 ( ping 127.0.0.1 -n 2 >nul & goto wait )",
        ")",
        "powershell -NoProfile -Command \"Unblock-File -LiteralPath '" + ps_path + "'\" >nul 2>&1",
        "start \"\" " + batch_quoted(current),
        "del \"%~f0\"",
    });
}

}  // namespace net
