#include "quorvane_core/lib/dynamic_library.hpp"

#include <dlfcn.h>

namespace quorvane_core {

std::expected<DynamicLibrary, std::string> DynamicLibrary::open(const char* soname) {
    // Every symbol resolved now: a library that loads is one whose entry points all work.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        return std::unexpected(std::string(soname) + " cannot be loaded: " + (reason != nullptr ? reason : "unknown"));
    }
    return DynamicLibrary(soname, handle);
}

void* DynamicLibrary::symbol(const char* name) {
    void* found = ::dlsym(handle_, name);
    if (found == nullptr && missing_.empty()) missing_ = name;
    return found;
}

std::expected<void, std::string> DynamicLibrary::bound() const {
    if (missing_.empty()) return {};
    return std::unexpected(soname_ + " is too old: it has no " + missing_);
}

}  // namespace quorvane_core
