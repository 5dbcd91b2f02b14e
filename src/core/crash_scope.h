#pragma once
// Tags of the crash-report scope of the calling thread. Each thread keeps its own tags; a report
// raised on a thread carries that thread's tags. Tags are kept only while a crash-report client
// is active (it switches the store on at start and off when it closes).
#include <map>
#include <string>
#include <string_view>

namespace nv::core::crash_scope {

using Tags = std::map<std::string, std::string, std::less<>>;

// Whether a crash-report client is active; while it is not, set_tag does nothing.
void set_active(bool active);
bool active();

// Sets (replaces) a tag on the calling thread's scope.
void set_tag(std::string_view key, std::string value);

// A copy of the calling thread's tags.
Tags thread_tags();

// Empties the calling thread's tags (tests).
void clear_thread_tags();

}  // namespace nv::core::crash_scope
