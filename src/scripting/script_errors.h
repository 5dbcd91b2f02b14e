#pragma once
// The last compile or run error of every script id, and the listener told of every change.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nv::scripting {

// Gets (script id, text); an empty text means the id's error was cleared. Called on the engine's
// threads, possibly while the engine lock is held: it must only buffer or post, never call back.
using ErrorListener = std::function<void(std::uint32_t, const std::string&)>;

class ScriptErrorStore {
public:
    // Stores "[HH:MM:SS] <message>" as the id's error, the message cut to a few KB, and tells the listener.
    void record(std::uint32_t script_id, std::string_view message);
    // Removes the id's error; tells the listener (empty text) only when there was one.
    void clear(std::uint32_t script_id);
    // Removes every error, telling the listener once for each id that had one.
    void clear_all();
    std::optional<std::string> last_error(std::uint32_t script_id) const;
    void set_listener(ErrorListener listener);

private:
    void notify(std::uint32_t script_id, const std::string& text) const;

    mutable std::shared_mutex errors_mutex_;
    std::unordered_map<std::uint32_t, std::string> errors_;
    mutable std::shared_mutex listener_mutex_;
    std::shared_ptr<const ErrorListener> listener_;
};

using ConsoleListener = std::function<void(const std::string&)>;

// The console listener's slot: the listener is copied under the lock and called after it.
class ConsoleSlot {
public:
    void set(ConsoleListener listener);
    // Hands the line to the listener, if one is installed.
    void emit(const std::string& line) const;

private:
    mutable std::shared_mutex mutex_;
    std::shared_ptr<const ConsoleListener> listener_;
};

}  // namespace nv::scripting
