#pragma once
// The catalogue of this test program lists the built-in libraries' functions, as the program's
// does. Set before any test runs, so the first use of the catalogue already sees them.
#include <string>
#include <vector>

#include "scripting/builtin_libraries.h"
#include "visual/catalogue.h"

namespace nv::node_editor::test {

inline std::vector<visual::ModuleText> builtin_module_texts() {
    std::vector<visual::ModuleText> modules;
    for (const auto& library : scripting::builtin_library_texts())
        modules.push_back({std::string(library.key), std::string(library.text)});
    return modules;
}

inline const bool libraries_installed = visual::set_module_text_source(&builtin_module_texts);

}  // namespace nv::node_editor::test
