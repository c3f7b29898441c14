#include "net/ip_rotation.hpp"

namespace net {

bool rotate_ip(const app::LogFn& log) {
    if (log)
        log("  (IP rotation is not available in this build — continuing with the current IP.)");
    return false;
}

}  // namespace net
