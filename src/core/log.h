#pragma once
// Structured logging front end used by every module: an event is a level, a target
// (e.g. "NembraViewer3::networking") and a message. The process installs one sink at start
// (the asynchronous file writer); until then, events are dropped. Calls never block on I/O.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nv::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

std::string_view level_name(Level level);  // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"

struct Event {
    Level level = Level::Info;
    std::string target;
    std::string message;
    std::chrono::system_clock::time_point time;
    std::string thread_name;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Must return quickly; may drop the event.
    virtual void write(Event event) = 0;
};

// Installs the process sink (nullptr removes it). The previous one is returned.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

// The log filter: default INFO; the Link protocol (tempo_sync) and the GPU layer are held at WARN.
bool passes_filter(Level level, std::string_view target);

// True when a sink is installed and the event passes the filter.
bool enabled(Level level, std::string_view target);

void write(Level level, std::string_view target, std::string message);

// Names the calling thread in the events it logs (and for the OS, cut to 15 bytes).
void set_thread_name(std::string name);

// Replaces control characters (except none) with escapes so outside text cannot forge log lines.
std::string escape_control(std::string_view text);

inline constexpr std::string_view kApp = "NembraViewer3";
inline constexpr std::string_view kNetworking = "NembraViewer3::networking";

template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::Trace, target)) write(Level::Trace, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::Debug, target)) write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::Info, target)) write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::Warn, target)) write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(Level::Error, target)) write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}

// Test helper: collects events in memory while alive, restoring the previous sink after.
class CaptureSink;
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    std::vector<Event> events() const;
    bool contains(Level level, std::string_view message_part) const;

private:
    std::shared_ptr<CaptureSink> sink_;
    std::shared_ptr<Sink> previous_;
};

}  // namespace nv::log
