// The native functions in the order the engine registers them.
#include "scripting/script_api.h"

#include "scripting/script_engine.h"
#include "scripting/script_print.h"

namespace nv::scripting {

std::vector<ApiFunction> default_script_api(const ApiHandles& handles) {
    std::vector<ApiFunction> api = fuzzy_api_functions();
    api.push_back(print_api_function(handles.console));
    for (auto group : {deck_api_functions(handles), network_api_functions(handles), midi_api_functions(handles)})
        api.insert(api.end(), group.begin(), group.end());
    return api;
}

}  // namespace nv::scripting
