#pragma once
// What the graph editor knows of every function a script can call: the viewer's API, a few
// standard Lua functions, the integration modules' public functions, and the event handlers.
// The API entries and the event handlers come from the script API's documentation (script_docs).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "visual/types.h"

namespace nv::visual {

struct CatalogueParam {
    std::string name;
    std::string default_text;  // Lua source put into a fresh argument
    std::string hint;
    ValueType type = ValueType::Any;
    bool operator==(const CatalogueParam&) const = default;
};

struct CatalogueEntry {
    std::string name;  // the callee as written in Lua: "sendOSC", "table.insert", "resolume.triggerClip"
    std::string title;
    std::string group;
    std::string help;
    std::vector<CatalogueParam> params;
    std::uint32_t optional_count = 0;
    CatalogueParam vararg;  // type None: no extra arguments
    ValueType returns = ValueType::None;
};

struct EventDoc {
    std::string_view name;
    std::string_view short_text;
    std::string_view help;
    std::vector<CatalogueParam> params;
};

using NodeCatalogue = std::vector<CatalogueEntry>;

// One integration module: the Lua global it becomes and its source text.
struct ModuleText {
    std::string key;
    std::string text;
};

// The five module keys in load order.
std::span<const std::string_view> module_keys();
std::string_view module_label(std::string_view key);

// The fixed entries followed by the entries declared in the module texts, in the given order.
NodeCatalogue build_node_catalogue(std::span<const ModuleText> modules);
// Entries one module text declares (none when it does not parse).
std::vector<CatalogueEntry> module_entries(const ModuleText& module);

// Where `node_catalogue` takes the module texts from. Set once at start-up, before the first use;
// returns false (and changes nothing) once the catalogue has been built. Without a source the
// catalogue holds the fixed entries only.
using ModuleTextSource = std::vector<ModuleText> (*)();
bool set_module_text_source(ModuleTextSource source);

// The process-wide catalogue, built on first use and read without locks afterwards.
const NodeCatalogue& node_catalogue();

std::span<const EventDoc> event_docs();
const EventDoc* event_entry_for(std::string_view name);

// The signature of a called name: catalogue entry, event handler, the script's own function, or
// the Unknown fallback. Never fails.
CallSignature catalogue_entry_for(const ScriptFunctionTable& script_functions, std::string_view name);
CallSignature catalogue_entry_for(const NodeCatalogue& catalogue, const ScriptFunctionTable& script_functions,
                                  std::string_view name);

std::string operator_symbol(std::string_view kind);
std::string operator_label(std::string_view op, bool unary);

}  // namespace nv::visual
