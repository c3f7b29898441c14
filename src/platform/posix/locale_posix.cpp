#include "platform/locale.hpp"
#include "platform/system.hpp"

namespace platform {

std::string system_locale() {
    // The order in which the C library itself picks the language of its messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto v = env(name);
        if (v && !v->empty()) return *v;
    }
    return "";
}

}  // namespace platform
