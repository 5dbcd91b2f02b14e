#pragma once
// The compiled scripts: one compiled function per distinct text, shared by every script id whose
// active version has that text. Found by the text's source key and then compared by the text
// itself, so two texts never share a function. Lives behind the scripting engine lock.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scripting/lua_vm.h"
#include "scripting/source_key.h"

namespace nv::scripting {

struct SourceHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return script_source_key(text); }
};

struct CompiledScript {
    FunctionRef function;
    std::uint32_t uses = 0;  // script ids whose active version this is
};

class ScriptStore {
public:
    using Compiled = std::unordered_map<std::string, CompiledScript, SourceHash, std::equal_to<>>;
    using Entry = Compiled::value_type;

    explicit ScriptStore(std::shared_ptr<LuaVm> vm) : vm_(std::move(vm)) {}
    ScriptStore(const ScriptStore&) = delete;
    ScriptStore& operator=(const ScriptStore&) = delete;

    // The active version of the id.
    Entry* active(std::uint32_t script_id);
    const Entry* active(std::uint32_t script_id) const;
    // The function compiled for this text, compiled now under `chunk_name` when there is none.
    std::expected<Entry*, std::string> obtain(std::string_view source, const std::string& chunk_name);
    // Makes the entry the id's active version and counts the use (the previous one is not released).
    void assign(std::uint32_t script_id, Entry* entry);
    // The id no longer has an active version; its entry loses one use.
    void remove(std::uint32_t script_id);
    // Takes one use away; at one use or none the function is dropped.
    void release(Entry* entry);
    // Drops every compiled function and every id.
    void clear();

    std::size_t compiled_count() const { return compiled_.size(); }
    LuaVm& vm() const { return *vm_; }

private:
    std::shared_ptr<LuaVm> vm_;
    Compiled compiled_;
    // Entries of an unordered_map keep their address across rehashing.
    std::unordered_map<std::uint32_t, Entry*> script_keys_;
};

}  // namespace nv::scripting
