#include "scripting/script_store.h"

namespace nv::scripting {

ScriptStore::Entry* ScriptStore::active(std::uint32_t script_id) {
    auto it = script_keys_.find(script_id);
    return it == script_keys_.end() ? nullptr : it->second;
}

const ScriptStore::Entry* ScriptStore::active(std::uint32_t script_id) const {
    auto it = script_keys_.find(script_id);
    return it == script_keys_.end() ? nullptr : it->second;
}

std::expected<ScriptStore::Entry*, std::string> ScriptStore::obtain(std::string_view source,
                                                                    const std::string& chunk_name) {
    if (auto it = compiled_.find(source); it != compiled_.end()) return &*it;
    auto function = vm_->compile(source, chunk_name);
    if (!function) return std::unexpected(function.error());
    auto [it, inserted] = compiled_.emplace(std::string(source), CompiledScript{*function, 0});
    return &*it;
}

void ScriptStore::assign(std::uint32_t script_id, Entry* entry) {
    script_keys_[script_id] = entry;
    ++entry->second.uses;
}

void ScriptStore::remove(std::uint32_t script_id) {
    auto it = script_keys_.find(script_id);
    if (it == script_keys_.end()) return;
    Entry* entry = it->second;
    script_keys_.erase(it);
    release(entry);
}

void ScriptStore::release(Entry* entry) {
    if (entry->second.uses >= 2) {
        --entry->second.uses;
        return;
    }
    vm_->release(entry->second.function);
    compiled_.erase(entry->first);
}

void ScriptStore::clear() {
    for (auto& [text, script] : compiled_) vm_->release(script.function);
    compiled_.clear();
    script_keys_.clear();
}

}  // namespace nv::scripting
