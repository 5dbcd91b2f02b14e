#pragma once
// Structured logging front end used by every module: an event is a level, a target
// (e.g. "NembraViewer3::networking") and a message. The process installs one sink at start
// (the asynchronous file writer); until then, events are dropped. Calls never block on I/O.
// Every place that logs is limited by its source location, and by subject where one place logs
// for many (see SiteLimits), and every line's text is bounded, so nothing can flood the log
// whatever drives it. A real-time thread's line is formatted into fixed storage and handed over
// without a lock or an allocation.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace nv::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// Who a line is about where one place logs for many (a cue, a deck, an address): each subject of
// a place has a budget of its own, so one subject's flood never hides another's first line.
class Subject {
public:
    constexpr Subject() = default;  // the place itself
    static Subject id(std::uint64_t id);
    static Subject name(std::string_view name);
    constexpr std::uint64_t key() const { return key_; }  // 0: the place itself
    constexpr bool operator==(const Subject&) const = default;

private:
    explicit constexpr Subject(std::uint64_t key) : key_(key) {}
    std::uint64_t key_ = 0;
};

std::string_view level_name(Level level);  // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"

struct Event {
    Level level = Level::Info;
    std::string target;
    std::string message;
    std::chrono::system_clock::time_point time;
    std::string thread_name;
    std::source_location where{};  // the place that logged it
    Subject subject{};
};

// Longest text a line keeps, counted escaped: a 16 MB script error must not become a 16 MB line.
// What is cut is replaced by "… (N bytes cut)".
inline constexpr std::size_t kMaxMessageBytes = 4096;

// A line from a real-time thread, in storage set aside before: no allocation on that thread.
struct Record {
    Level level = Level::Info;
    std::chrono::system_clock::time_point time;
    std::source_location where{};
    Subject subject{};
    std::uint64_t held = 0;     // lines held back at this place (and subject) before this one
    std::size_t full_size = 0;  // the message's bytes before the cut
    std::uint16_t message_size = 0;
    std::uint8_t target_size = 0;
    std::uint8_t thread_size = 0;
    char target[64];
    char thread_name[32];
    char message[kMaxMessageBytes];
    // The event it stands for, cut note and held note included (allocates: not on the real-time thread).
    Event to_event() const;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Must return quickly; may drop the event.
    virtual void write(Event event) = 0;
    // On a real-time thread: must not allocate or wait. The default hands the event to write(),
    // which is fine for sinks that live in tests only.
    virtual void write_real_time(Record& record) { write(record.to_event()); }
};

// Installs the process sink (nullptr removes it). The previous one is returned.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

// The log filter: default INFO; the Link protocol (tempo_sync) and the GPU layer are held at WARN.
bool passes_filter(Level level, std::string_view target);

// Tests and tools may lower (or raise) the level at which the Link protocol's targets (tempo_sync)
// pass the filter; WARN unless changed.
void set_tempo_sync_level(Level level);

// True when a sink is installed and the event passes the filter.
bool enabled(Level level, std::string_view target);

// Writes a formatted message, limited like the formatting calls below by the place it is called
// from (a helper that logs for its callers passes their location on).
void write(Level level, std::string_view target, std::string message,
           std::source_location where = std::source_location::current());
void write(Level level, std::string_view target, Subject subject, std::string message,
           std::source_location where = std::source_location::current());

// Names the calling thread in the events it logs (and for the OS, cut to 15 bytes).
void set_thread_name(std::string name);

// Marks the calling thread as a real-time one: its lines are formatted into a Record on its own
// stack and handed to Sink::write_real_time, so logging there never allocates or waits.
void set_real_time_thread(bool real_time);

// Longest outside value a log line shows; a datagram must not be able to write a page per line.
inline constexpr std::size_t kMaxValueBytes = 200;

// Replaces control characters with escapes so outside text cannot forge log lines, and cuts the
// result to `max_bytes` (on a UTF-8 boundary) followed by "…(+N bytes)", N the input bytes left out.
std::string escape_control(std::string_view text, std::size_t max_bytes = kMaxValueBytes);

// How many leading bytes of `text` take at most `max_bytes` once escaped, never inside a UTF-8 sequence.
std::size_t escaped_prefix(std::string_view text, std::size_t max_bytes);

// " … (N bytes cut)"; "" for 0.
std::string cut_note(std::size_t cut);

// Cuts a line's text so that, escaped, it takes at most `max_bytes`, and notes what was cut;
// `full_size` is the text's size before any cut (a formatter may have stopped early).
void cut_message(std::string& text, std::size_t full_size, std::size_t max_bytes = kMaxMessageBytes);

// Text kept as it is (an error shown in a window, a console line): at most `max_bytes`, cut before
// a character, with the note of what was cut.
std::string bounded_text(std::string_view text, std::size_t max_bytes = kMaxMessageBytes);

// The values joined by ", ", cut like escape_control: "1, 2, 3…(+N values)". Stops formatting at the cut.
template <typename Range>
std::string join_capped(const Range& values, std::size_t max_bytes = kMaxValueBytes) {
    std::string out;
    std::size_t left = std::size(values);
    for (const auto& v : values) {
        if (out.size() >= max_bytes) return out + fmt::format("\u2026(+{} values)", left);
        if (!out.empty()) out += ", ";
        fmt::format_to(std::back_inserter(out), "{}", v);
        --left;
    }
    return out;
}

inline constexpr std::string_view kApp = "NembraViewer3";
inline constexpr std::string_view kNetworking = "NembraViewer3::networking";
// Events with this target never become crash reports: lines about outside input, which anyone
// on the network can trigger at will.
inline constexpr std::string_view kSentryIgnore = "nembra::sentry_ignore";

// Holds back a line that outside input can repeat at will: `burst` lines per interval get
// through (one unless told), and each carries the count of those held back since the last one
// (see held_note).
class RateLimit {
public:
    explicit RateLimit(std::chrono::steady_clock::duration interval = std::chrono::seconds(10), std::uint32_t burst = 1)
        : interval_(interval), burst_(burst) {}
    // Nothing when this line is to be dropped; otherwise the number dropped since the last line.
    std::optional<std::uint64_t> admit(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // The number dropped since the last line, for a closing note; counted afresh from here.
    std::uint64_t take_held();

private:
    const std::chrono::steady_clock::duration interval_;
    const std::uint32_t burst_;
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> window_;  // when the current interval began
    std::uint32_t in_window_ = 0;
    std::uint64_t held_ = 0;
};

// "" for 0, else " (N similar lines suppressed)".
std::string held_note(std::uint64_t held);

// The same limit for every place in the code, keyed by its source location (file and line), and
// for each subject where a place logs for many: `burst` lines, then one per `interval`; a line let
// through after others were held back carries their count. A subject's lines also draw on its
// place's budget, so a flood over many subjects stays a few lines more than one subject's, except
// that a subject whose own budget is full (its first line, or the first after a quiet spell) always
// gets through. Lock-free (a fixed table of atomics, claimed on first use), so the real-time
// threads share no lock with anyone through it. An entry whose budget is full again can be taken
// over by another place or subject when its probe window has no free one (with the count of
// its held lines, if any); a place that finds no entry shares one overflow entry, limited the same
// way. Counts are approximate under races.
class SiteLimits {
public:
    static constexpr std::size_t kSlots = 4096;
    SiteLimits(std::chrono::steady_clock::duration interval, std::uint32_t burst, std::size_t slots = kSlots);
    SiteLimits(const SiteLimits&) = delete;
    SiteLimits& operator=(const SiteLimits&) = delete;
    // A place: the file name as the compiler stores it (compared by address) and the line.
    struct Site {
        const char* file;
        std::uint_least32_t line;
    };
    using time_point = std::chrono::steady_clock::time_point;
    // Nothing when the line is to be dropped; otherwise the number dropped at `where` (for
    // `subject`) since its last line.
    std::optional<std::uint64_t> admit(Site where, Subject subject, time_point now = std::chrono::steady_clock::now());
    std::optional<std::uint64_t> admit(Site where, time_point now = std::chrono::steady_clock::now()) {
        return admit(where, Subject{}, now);
    }
    std::optional<std::uint64_t> admit(const std::source_location& where, Subject subject,
                                       time_point now = std::chrono::steady_clock::now()) {
        return admit(Site{where.file_name(), where.line()}, subject, now);
    }
    std::optional<std::uint64_t> admit(const std::source_location& where,
                                       time_point now = std::chrono::steady_clock::now()) {
        return admit(Site{where.file_name(), where.line()}, Subject{}, now);
    }
    // Forgets every place (tests start afresh; a late caller may still count against the old state).
    void reset();

private:
    struct Slot {
        std::atomic<std::uint64_t> key{0};  // 0: free
        std::atomic<std::int64_t> due{0};   // ns: when the entry's budget is back to its full burst
        std::atomic<std::uint64_t> held{0};
    };
    Slot& slot(std::uint64_t key, std::int64_t now);
    bool take(Slot& s, std::int64_t now, bool* fresh);
    const std::int64_t interval_ns_;
    const std::int64_t tolerance_ns_;
    const std::size_t size_;
    const std::size_t probes_;
    std::unique_ptr<Slot[]> slots_;
    Slot overflow_;
};

// Every logging call's limit, for each place and each subject: 10 lines (six decks loading at once,
// a few cues failing in a row), then one per 10 s.
inline constexpr std::uint32_t kSiteBurst = 10;
inline constexpr std::chrono::seconds kSiteInterval{10};
SiteLimits& site_limits();

// A format string with the place it was written at, so the calls below know their caller
// without a macro. Checked at compile time as fmt::format_string is.
template <typename... Args>
struct located {
    template <typename S>
    requires std::is_convertible_v<const S&, std::string_view>
    consteval located(const S& s, std::source_location w = std::source_location::current()) : text(s), where(w) {}
    fmt::format_string<Args...> text;
    std::source_location where;
};
template <typename... Args>
using located_format = located<std::type_identity_t<Args>...>;

namespace detail {
// The limit's time: the monotonic clock read at its tick's resolution, a few ns where now()
// takes tens; plenty for intervals of seconds.
std::chrono::steady_clock::time_point coarse_now();

bool on_real_time_thread();

// Hands an admitted message to the sink, cut to its bound (`full_size` its size before any cut),
// with the held count's note.
void deliver(Level level, std::string_view target, Subject subject, std::string message, std::size_t full_size,
             std::uint64_t held, const std::source_location& where);

// Fills in the rest of a real-time thread's record (its message written, `full_size` set) and
// hands it to the sink.
void deliver_real_time(Record& record, Level level, std::string_view target, Subject subject, std::uint64_t held,
                       const std::source_location& where);

// Out of line so that the record's few KB of stack are taken only on the real-time road.
template <typename... Args>
[[gnu::noinline]] void log_real_time(Level level, std::string_view target, Subject subject, std::uint64_t held,
                                     const located_format<Args...>& f, Args&&... args) {
    Record record;
    record.full_size =
        fmt::format_to_n(record.message, sizeof record.message, f.text, std::forward<Args>(args)...).size;
    deliver_real_time(record, level, target, subject, held, f.where);
}

template <typename... Args>
void log_at(Level level, std::string_view target, Subject subject, const located_format<Args...>& f, Args&&... args) {
    if (!enabled(level, target)) return;
    // Checked before formatting: a held-back line costs no formatting.
    const auto held = site_limits().admit(f.where, subject, coarse_now());
    if (!held) return;
    if (on_real_time_thread())
        return log_real_time<Args...>(level, target, subject, *held, f, std::forward<Args>(args)...);
    // Formatting stops at the bound; only the size of the rest is counted.
    std::string message;
    const std::size_t full =
        fmt::format_to_n(std::back_inserter(message), kMaxMessageBytes, f.text, std::forward<Args>(args)...).size;
    deliver(level, target, subject, std::move(message), full, *held, f.where);
}
}  // namespace detail

template <typename... Args>
void trace(std::string_view target, located_format<Args...> f, Args&&... args) {
    detail::log_at<Args...>(Level::Trace, target, Subject{}, f, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, Subject subject, located_format<Args...> f, Args&&... args) {
    detail::log_at<Args...>(Level::Trace, target, subject, f, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, located_format<Args...> f, Args&&... args) {
    detail::log_at<Args...>(Level::Debug, target, Subject{}, f, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, Subject subject, located_format<Args...> f, Args&&... args) {
    detail::log_at<Args...>(Level::Debug, target, subject, f, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, located_format<Args...> f, Args&&... args) {
    detail::log_at<Args...>(Level::Info, target, Subject{}, f, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, Subject subject, located_format<Args...> f, Args&&... args) {
    detail::log_at<Args...>(Level::Info, target, subject, f, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, located_format<Args...> f, Args&&... args) {
    detail::log_at<Args...>(Level::Warn, target, Subject{}, f, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, Subject subject, located_format<Args...> f, Args&&... args) {
    detail::log_at<Args...>(Level::Warn, target, subject, f, std::forward<Args>(args)...);
}
template <typename... Args>
void error(std::string_view target, located_format<Args...> f, Args&&... args) {
    detail::log_at<Args...>(Level::Error, target, Subject{}, f, std::forward<Args>(args)...);
}
template <typename... Args>
void error(std::string_view target, Subject subject, located_format<Args...> f, Args&&... args) {
    detail::log_at<Args...>(Level::Error, target, subject, f, std::forward<Args>(args)...);
}

// Test helper: collects events in memory while alive, restoring the previous sink after. While it
// is alive, `default_level` is the filter's default level (DEBUG lets DEBUG events through; the
// targets held at WARN keep theirs); the previous default comes back after.
class CaptureSink;
class ScopedCapture {
public:
    explicit ScopedCapture(Level default_level = Level::Info);
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    std::vector<Event> events() const;
    bool contains(Level level, std::string_view message_part) const;

private:
    std::shared_ptr<CaptureSink> sink_;
    std::shared_ptr<Sink> previous_;
    Level previous_default_;
};

}  // namespace nv::log
