// The native functions registered when the caller does not replace the list.
#include "scripting/script_engine.h"
#include "scripting/script_print.h"

namespace nv::scripting {

std::vector<ApiFunction> default_script_api(const ApiHandles& handles) { return {print_api_function(handles.console)}; }

}  // namespace nv::scripting
