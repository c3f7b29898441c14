#include "bridge/updates.hpp"

namespace bridge {

void startup_update_check() {}

}  // namespace bridge
