#include <libserialport.h>

#include "net/serial_port.hpp"

namespace net {

struct SerialPort::Impl {
    sp_port* port = nullptr;
};

namespace {

[[noreturn]] void fail(const std::string& name, const char* what) {
    char* msg = sp_last_error_message();
    const std::string detail = msg ? msg : "";
    sp_free_error_message(msg);
    throw SerialError(name + ": " + what + (detail.empty() ? "" : " (" + detail + ")"));
}

}  // namespace

SerialPort::SerialPort(const std::string& name, int baud)
    : impl_(std::make_unique<Impl>()), name_(name) {
    if (sp_get_port_by_name(name.c_str(), &impl_->port) != SP_OK) {
        impl_->port = nullptr;
        fail(name, "no such port");
    }
    if (sp_open(impl_->port, SP_MODE_READ_WRITE) != SP_OK) {
        sp_free_port(impl_->port);
        impl_->port = nullptr;
        fail(name, "cannot open");
    }
    if (sp_set_baudrate(impl_->port, baud) != SP_OK || sp_set_bits(impl_->port, 8) != SP_OK ||
        sp_set_parity(impl_->port, SP_PARITY_NONE) != SP_OK ||
        sp_set_stopbits(impl_->port, 1) != SP_OK ||
        sp_set_flowcontrol(impl_->port, SP_FLOWCONTROL_NONE) != SP_OK) {
        sp_close(impl_->port);
        sp_free_port(impl_->port);
        impl_->port = nullptr;
        fail(name, "cannot set 8N1 at the speed asked");
    }
}

SerialPort::~SerialPort() {
    if (!impl_ || !impl_->port) return;
    sp_close(impl_->port);
    sp_free_port(impl_->port);
}

void SerialPort::write(std::string_view bytes, std::chrono::milliseconds timeout) {
    const sp_return n = sp_blocking_write(impl_->port, bytes.data(), bytes.size(),
                                          static_cast<unsigned>(timeout.count()));
    if (n < 0 || static_cast<std::size_t>(n) != bytes.size()) fail(name_, "write failed");
}

std::string SerialPort::read(std::size_t max, std::chrono::milliseconds timeout,
                             bool (*until)(std::string_view)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < max) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 1) break;
        char buf[256];
        const sp_return n =
            sp_blocking_read_next(impl_->port, buf, std::min(sizeof buf, max - got.size()),
                                  static_cast<unsigned>(left.count()));
        if (n < 0) fail(name_, "read failed");
        if (n == 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        if (until && until(got)) break;
    }
    return got;
}

}  // namespace net
