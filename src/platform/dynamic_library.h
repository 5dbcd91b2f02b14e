#pragma once
// A shared library opened at run time (dlopen), closed when the handle goes.
#include <expected>
#include <memory>
#include <string>

namespace nv::platform {

class DynamicLibrary {
public:
    // Opens the library by file name or path (RTLD_NOW | RTLD_LOCAL); the error is the loader's text.
    static std::expected<DynamicLibrary, std::string> open(const std::string& name);

    // The address of an exported symbol, or nullptr when the library does not export it.
    void* symbol(const char* name) const;

    template <typename Fn>
    Fn function(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Closer> handle_;
};

}  // namespace nv::platform
