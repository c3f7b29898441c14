#include <windows.h>

#include <algorithm>

#include "net/serial_port.hpp"
#include "platform/path_text.hpp"

namespace net {

namespace {

std::string error_detail(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n ? std::wstring(buf, n) : std::wstring();
    LocalFree(buf);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    const std::string utf8 = platform::path_text(std::filesystem::path(text));
    return (utf8.empty() ? "error" : utf8) + " (code " + std::to_string(code) + ")";
}

[[noreturn]] void fail(const std::string& name, const char* what) {
    const DWORD code = GetLastError();
    throw SerialError(name + ": " + what + " (" + error_detail(code) + ")");
}

// COM10 and above are reachable only through the device namespace; "\\.\COM3" works for
// every port, so every bare name goes that way.
std::wstring device_path(const std::string& name) {
    const std::wstring wide = platform::u8path(name).wstring();
    return wide.starts_with(L"\\\\.\\") ? wide : L"\\\\.\\" + wide;
}

DWORD millis(std::chrono::milliseconds d) {
    return static_cast<DWORD>(std::clamp<long long>(d.count(), 1, MAXDWORD - 1));
}

}  // namespace

struct SerialPort::Impl {
    HANDLE h = INVALID_HANDLE_VALUE;
};

SerialPort::SerialPort(const std::string& name, int baud)
    : impl_(std::make_unique<Impl>()), name_(name) {
    impl_->h = CreateFileW(device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (impl_->h == INVALID_HANDLE_VALUE) fail(name, "cannot open");
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = GetCommState(impl_->h, &dcb) != 0;
    if (ok) {
        dcb.BaudRate = static_cast<DWORD>(baud);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        ok = SetCommState(impl_->h, &dcb) != 0;
    }
    if (!ok) {
        const DWORD code = GetLastError();
        CloseHandle(impl_->h);
        impl_->h = INVALID_HANDLE_VALUE;
        SetLastError(code);
        fail(name, "cannot set 8N1 at the speed asked");
    }
    PurgeComm(impl_->h, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

SerialPort::~SerialPort() {
    if (impl_ && impl_->h != INVALID_HANDLE_VALUE) CloseHandle(impl_->h);
}

void SerialPort::write(std::string_view bytes, std::chrono::milliseconds timeout) {
    COMMTIMEOUTS t{};
    t.WriteTotalTimeoutConstant = millis(timeout);
    if (!SetCommTimeouts(impl_->h, &t)) fail(name_, "write failed");
    while (!bytes.empty()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 65536));
        if (!WriteFile(impl_->h, bytes.data(), chunk, &n, nullptr)) fail(name_, "write failed");
        if (n == 0) throw SerialError(name_ + ": write timed out");
        bytes.remove_prefix(n);
    }
}

std::string SerialPort::read(std::size_t max, std::chrono::milliseconds timeout,
                             bool (*until)(std::string_view)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < max) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 1) break;
        // Returns at once with what is buffered, else waits up to `left` for the first byte.
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = millis(left);
        if (!SetCommTimeouts(impl_->h, &t)) fail(name_, "read failed");
        char buf[256];
        DWORD n = 0;
        if (!ReadFile(impl_->h, buf, static_cast<DWORD>(std::min(sizeof buf, max - got.size())), &n,
                      nullptr))
            fail(name_, "read failed");
        if (n == 0) break;
        got.append(buf, n);
        if (until && until(got)) break;
    }
    return got;
}

// The ports the serial drivers registered, as "COM3".
std::vector<std::string> serial_port_names() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t value_name[256];
        DWORD name_len = 256;
        wchar_t data[256];
        DWORD data_len = sizeof data;
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, value_name, &name_len, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &data_len);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        std::wstring port(data, data_len / sizeof(wchar_t));
        while (!port.empty() && port.back() == L'\0') port.pop_back();
        if (!port.empty()) names.push_back(platform::path_text(std::filesystem::path(port)));
    }
    RegCloseKey(key);
    return names;
}

}  // namespace net
