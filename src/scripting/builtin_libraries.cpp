#include "scripting/builtin_libraries.h"

#include <array>

namespace nv::scripting {

namespace embedded {
extern const std::array<LibraryText, 5> libraries;
}

std::span<const LibraryText> builtin_library_texts() { return embedded::libraries; }

std::vector<BuiltinLibrary> builtin_libraries() {
    std::vector<BuiltinLibrary> out;
    for (const LibraryText& library : builtin_library_texts())
        out.push_back({std::string(library.key), std::string(library.text)});
    return out;
}

}  // namespace nv::scripting
