#include <dlfcn.h>

#include "platform/error.hpp"
#include "platform/shared_library.hpp"

namespace platform {

namespace {

// The loader's reason for the last failure (dlerror() also clears it).
std::string loader_reason() {
    const char* e = dlerror();
    return e ? e : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& file_name) : file_name_(file_name) {
    // RTLD_LOCAL keeps its symbols out of the global scope: the program reaches it only
    // through symbol().
    handle_ = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw PlatformError("cannot load " + file_name + ": " + loader_reason());
}

void* SharedLibrary::symbol(const char* name) const {
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        throw PlatformError("no " + std::string(name) + " in " + file_name_ + ": " +
                            loader_reason());
    return address;
}

void SharedLibrary::close() noexcept {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

std::string shared_library_name(std::string_view base, int major) {
    return "lib" + std::string(base) + ".so." + std::to_string(major);
}

}  // namespace platform
