// The program's version text, shown in the window, printed by --version and compared by the
// updater with the published manifest's.
#pragma once

namespace app {

inline constexpr const char* APP_VERSION = "1.47";

}  // namespace app
