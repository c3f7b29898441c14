// One serial port opened at a given speed (8N1, no flow control), closed when it goes.
// Linux opens the tty through termios, so any terminal device works (USB modems and
// pseudo-terminals alike), and lists ports through libserialport; Windows uses its own
// communications API and the serial drivers' registry key.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace net {

class SerialError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SerialPort {
  public:
    // Throws SerialError when the port is missing, busy or refuses the settings.
    SerialPort(const std::string& name, int baud);
    ~SerialPort();  // a failure on closing is ignored
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Writes every byte within the time-out, else throws SerialError.
    void write(std::string_view bytes, std::chrono::milliseconds timeout);
    // Reads until `max` bytes came, `until(bytes so far)` holds, or the time-out passed.
    std::string read(std::size_t max, std::chrono::milliseconds timeout,
                     bool (*until)(std::string_view));

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string name_;
};

// The device names of the system's serial ports, in the order the system gives them;
// empty when they cannot be listed.
std::vector<std::string> serial_port_names();

}  // namespace net
