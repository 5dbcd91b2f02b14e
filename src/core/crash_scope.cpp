#include "core/crash_scope.h"

#include <atomic>

namespace nv::core::crash_scope {

namespace {
std::atomic<bool> g_active{false};

Tags& tags_of_this_thread() {
    thread_local Tags tags;
    return tags;
}
}  // namespace

void set_active(bool active) { g_active.store(active, std::memory_order_release); }

bool active() { return g_active.load(std::memory_order_acquire); }

void set_tag(std::string_view key, std::string value) {
    if (!active()) return;
    auto& tags = tags_of_this_thread();
    if (auto it = tags.find(key); it != tags.end())
        it->second = std::move(value);
    else
        tags.emplace(std::string(key), std::move(value));
}

Tags thread_tags() { return tags_of_this_thread(); }

void clear_thread_tags() { tags_of_this_thread().clear(); }

}  // namespace nv::core::crash_scope
