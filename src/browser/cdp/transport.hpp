// A message transport to Chrome: whole JSON texts in, whole JSON texts out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cdp {

class Transport {
  public:
    virtual ~Transport() = default;
    // Sends one message; false when the transport is closed or the write failed.
    virtual bool send(std::string_view message) = 0;
    // Blocks for the next message; absent once the transport has closed.
    virtual std::optional<std::string> receive() = 0;
    // Closes the sending side and makes receive() return absent soon after. Idempotent.
    virtual void close() = 0;
};

}  // namespace cdp
