#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/serial_port.hpp"

namespace net {

namespace {

speed_t speed_of(int baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            throw SerialError("unsupported speed " + std::to_string(baud));
    }
}

int millis_left(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

struct SerialPort::Impl {
    int fd = -1;
};

SerialPort::SerialPort(const std::string& name, int baud)
    : impl_(std::make_unique<Impl>()), name_(name) {
    auto fail = [&](const char* what) {
        const std::string why = std::strerror(errno);
        if (impl_->fd >= 0) ::close(impl_->fd);
        impl_->fd = -1;
        throw SerialError(name_ + ": " + what + " (" + why + ")");
    };
    impl_->fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (impl_->fd < 0) fail("cannot open");
    if (!isatty(impl_->fd)) {
        errno = ENOTTY;
        fail("not a serial port");
    }
    termios t{};
    if (tcgetattr(impl_->fd, &t) != 0) fail("cannot read the settings");
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    const speed_t speed = speed_of(baud);
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0 ||
        tcsetattr(impl_->fd, TCSANOW, &t) != 0)
        fail("cannot set 8N1 at the speed asked");
}

SerialPort::~SerialPort() {
    if (impl_ && impl_->fd >= 0) ::close(impl_->fd);
}

void SerialPort::write(std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty()) {
        const ssize_t n = ::write(impl_->fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw SerialError(name_ + ": write failed (" + std::strerror(errno) + ")");
        pollfd p{impl_->fd, POLLOUT, 0};
        const int left = millis_left(deadline);
        if (left == 0 || ::poll(&p, 1, left) == 0) throw SerialError(name_ + ": write timed out");
    }
}

std::string SerialPort::read(std::size_t max, std::chrono::milliseconds timeout,
                             bool (*until)(std::string_view)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < max) {
        pollfd p{impl_->fd, POLLIN, 0};
        const int left = millis_left(deadline);
        if (left == 0) break;
        const int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buf[256];
        const ssize_t n = ::read(impl_->fd, buf, std::min(sizeof buf, max - got.size()));
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) throw SerialError(name_ + ": read failed (" + std::strerror(errno) + ")");
        got.append(buf, static_cast<std::size_t>(n));
        if (until && until(got)) break;
    }
    return got;
}

}  // namespace net
