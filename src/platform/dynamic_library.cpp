#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace nv::platform {

std::expected<DynamicLibrary, std::string> DynamicLibrary::open(const std::string& name) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        return std::unexpected(std::string(text ? text : "cannot open library"));
    }
    DynamicLibrary lib;
    lib.handle_.reset(handle);
    return lib;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle_) return nullptr;
    return dlsym(handle_.get(), name);
}

void DynamicLibrary::Closer::operator()(void* handle) const {
    if (handle) dlclose(handle);
}

}  // namespace nv::platform
