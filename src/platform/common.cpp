#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/command.hpp"
#include "platform/desktop.hpp"
#include "platform/local_socket.hpp"
#include "platform/path_text.hpp"
#include "platform/protect.hpp"
#include "platform/sha256.hpp"
#include "platform/system.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

// The lock file holds its holder's process id as text, on every system.
std::optional<long> FileLock::holder_pid(const std::filesystem::path& file) {
    std::ifstream in(file);
    long pid = 0;
    if (in >> pid && pid > 0) return pid;
    return std::nullopt;
}

std::filesystem::path u8path(std::string_view utf8) {
    // char8_t keeps the bytes as UTF-8 on every system (Windows converts to UTF-16).
    std::u8string s(utf8.begin(), utf8.end());
    return std::filesystem::path(s);
}

std::string path_text(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::optional<std::string> env(const char* name) {
#ifdef _WIN32
    // The wide environment, as UTF-8 (getenv would give the ANSI code page).
    std::wstring wname(name, name + std::char_traits<char>::length(name));
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return path_text(std::filesystem::path(value));
#else
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
#endif
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    std::wstring wname(name, name + std::char_traits<char>::length(name));
    SetEnvironmentVariableW(wname.c_str(), u8path(value).c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

namespace {
// PowerShell also ends a single-quoted string at the typographic quotes U+2018 to U+201B,
// so those are doubled like the ASCII one.
std::string ps_quote(const std::string& s) {
    std::string out = "'";
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\'') {
            out += "''";
        } else if (s.compare(i, 2, "\xE2\x80") == 0 && i + 2 < s.size() &&
                   static_cast<unsigned char>(s[i + 2]) >= 0x98 &&
                   static_cast<unsigned char>(s[i + 2]) <= 0x9B) {
            out.append(s, i, 3);
            out.append(s, i, 3);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out + "'";
}
}  // namespace

std::string windows_quote_arg(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(arg);
    // Backslashes are literal except before a double quote, where each one must be
    // doubled; the closing quote counts as such a place.
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::string balloon_script(const std::string& title, const std::string& text,
                           const std::vector<std::string>& click) {
    std::string s =
        "Add-Type -AssemblyName System.Windows.Forms; Add-Type -AssemblyName System.Drawing; "
        "$n = New-Object System.Windows.Forms.NotifyIcon; $n.Icon = "
        "[System.Drawing.SystemIcons]::Information; "
        "$n.BalloonTipTitle = " +
        ps_quote(title) + "; $n.BalloonTipText = " + ps_quote(text) + "; $n.Visible = $true; ";
    if (click.empty()) return s + "$n.ShowBalloonTip(8000); Start-Sleep -Seconds 9; $n.Dispose()";
    // The balloon's and the icon's clicks arrive as window messages: the loop pumps them.
    // The program gets its arguments as one command line, each quoted as Windows reads it.
    std::string args;
    for (size_t i = 1; i < click.size(); ++i)
        args += (args.empty() ? "" : " ") + windows_quote_arg(click[i]);
    // The icon's tooltip takes at most 63 characters; cut before a whole UTF-8 character.
    size_t cut = std::min<size_t>(title.size(), 60);
    while (cut > 0 && cut < title.size() && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80)
        --cut;
    s += "$n.Text = " + ps_quote(title.substr(0, cut)) +
         "; $global:go = $false; $n.add_BalloonTipClicked({ $global:go = $true }); "
         "$n.add_MouseClick({ $global:go = $true }); $n.ShowBalloonTip(8000); "
         "$end = (Get-Date).AddSeconds(" +
         std::to_string(BALLOON_CLICK_WAIT_S) +
         "); while (-not $global:go -and (Get-Date) -lt $end) { "
         "[System.Windows.Forms.Application]::DoEvents(); Start-Sleep -Milliseconds 100 }; "
         "$n.Dispose(); if ($global:go) { Start-Process -FilePath " +
         ps_quote(click[0]);
    if (!args.empty()) s += " -ArgumentList " + ps_quote(args);
    return s + " }";
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.hex_digest();
}

bool is_protected(std::string_view value) {
    return value.starts_with(PROTECTED_PREFIX);
}

}  // namespace platform
