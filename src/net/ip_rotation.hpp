// Changing the public IP address through a 4G modem before an account's turn.
#pragma once

#include "app/json.hpp"

namespace net {

// Asks the modem for a new address and logs what happened; true when the address changed.
// Until a modem driver is configured this only reports that rotation is unavailable.
bool rotate_ip(const app::LogFn& log);

}  // namespace net
