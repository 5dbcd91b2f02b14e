#include "scripting/script_errors.h"

#include <mutex>
#include <vector>

#include "core/log.h"
#include "scripting/local_time.h"

namespace nv::scripting {

void ScriptErrorStore::record(std::uint32_t script_id, std::string_view message) {
    // A few KB: a script can raise an error of many MB, and every id keeps its last one.
    std::string text = "[" + local_time_of_day() + "] " + log::bounded_text(message);
    {
        std::unique_lock lock(errors_mutex_);
        errors_[script_id] = text;
    }
    notify(script_id, text);
}

void ScriptErrorStore::clear(std::uint32_t script_id) {
    bool removed = false;
    {
        std::unique_lock lock(errors_mutex_);
        removed = errors_.erase(script_id) > 0;
    }
    if (removed) notify(script_id, {});
}

void ScriptErrorStore::clear_all() {
    std::vector<std::uint32_t> ids;
    {
        std::unique_lock lock(errors_mutex_);
        ids.reserve(errors_.size());
        for (const auto& [id, text] : errors_) ids.push_back(id);
        errors_.clear();
    }
    for (std::uint32_t id : ids) notify(id, {});
}

std::optional<std::string> ScriptErrorStore::last_error(std::uint32_t script_id) const {
    std::shared_lock lock(errors_mutex_);
    auto it = errors_.find(script_id);
    if (it == errors_.end()) return std::nullopt;
    return it->second;
}

void ScriptErrorStore::set_listener(ErrorListener listener) {
    auto shared = listener ? std::make_shared<const ErrorListener>(std::move(listener)) : nullptr;
    std::unique_lock lock(listener_mutex_);
    listener_ = std::move(shared);
}

void ScriptErrorStore::notify(std::uint32_t script_id, const std::string& text) const {
    std::shared_ptr<const ErrorListener> listener;
    {
        std::shared_lock lock(listener_mutex_);
        listener = listener_;
    }
    if (listener) (*listener)(script_id, text);
}

void ConsoleSlot::set(ConsoleListener listener) {
    auto shared = listener ? std::make_shared<const ConsoleListener>(std::move(listener)) : nullptr;
    std::unique_lock lock(mutex_);
    listener_ = std::move(shared);
}

void ConsoleSlot::emit(const std::string& line) const {
    std::shared_ptr<const ConsoleListener> listener;
    {
        std::shared_lock lock(mutex_);
        listener = listener_;
    }
    if (listener) (*listener)(line);
}

}  // namespace nv::scripting
