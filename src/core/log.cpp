#include "core/log.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace nv::log {

namespace {
// Writers read the sink through one atomic pointer, so logging never waits on a lock.
// Every sink ever installed stays alive until exit (they are few), which makes the raw
// pointer safe even while another thread swaps the sink.
std::mutex g_sink_mutex;
std::shared_ptr<Sink> g_sink;
std::vector<std::shared_ptr<Sink>>* g_retained = new std::vector<std::shared_ptr<Sink>>();
std::atomic<Sink*> g_current{nullptr};
std::atomic<bool> g_has_sink{false};

thread_local std::string t_thread_name;

// (target prefix, minimum level); the longest matching prefix decides. The Link protocol
// logs under tempo_sync, the GPU layer under its own module names; both are chatty at INFO.
struct Directive {
    std::string_view prefix;
    Level min;
};
constexpr Directive kDirectives[] = {
    {"tempo_sync", Level::Warn}, {"wgpu", Level::Warn}, {"wgpu_core", Level::Warn},
    {"wgpu_hal", Level::Warn},   {"naga", Level::Warn},
};
// INFO unless a capture in a test lowers it.
std::atomic<Level> g_default_min{Level::Info};
}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Trace:
            return "TRACE";
        case Level::Debug:
            return "DEBUG";
        case Level::Info:
            return "INFO";
        case Level::Warn:
            return "WARN";
        case Level::Error:
            return "ERROR";
    }
    return "INFO";
}

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
    // A new sink (a test's capture, above all) starts with every place's budget full.
    if (sink) site_limits().reset();
    std::lock_guard lock(g_sink_mutex);
    if (sink) g_retained->push_back(sink);
    g_current.store(sink.get(), std::memory_order_release);
    g_has_sink = sink != nullptr;
    std::swap(g_sink, sink);
    return sink;
}

namespace {
std::atomic<Level> g_tempo_sync_min{Level::Warn};
}  // namespace

void set_tempo_sync_level(Level level) { g_tempo_sync_min = level; }

bool passes_filter(Level level, std::string_view target) {
    Level min = g_default_min.load(std::memory_order_relaxed);
    std::size_t best = 0;
    for (const auto& d : kDirectives) {
        // The first byte first: most targets match no directive, and this is on every call's path.
        if (target.empty() || target[0] != d.prefix[0]) continue;
        if (target.starts_with(d.prefix) && d.prefix.size() >= best) {
            best = d.prefix.size();
            min = d.prefix == "tempo_sync" ? g_tempo_sync_min.load(std::memory_order_relaxed) : d.min;
        }
    }
    return level >= min;
}

bool enabled(Level level, std::string_view target) {
    if (!g_has_sink.load(std::memory_order_relaxed)) return false;
    return passes_filter(level, target);
}

void write(Level level, std::string_view target, std::string message, std::source_location where) {
    if (g_current.load(std::memory_order_acquire) == nullptr) return;
    if (const auto held = site_limits().admit(where, detail::coarse_now()))
        detail::deliver(level, target, std::move(message), *held, where);
}

void detail::deliver(Level level, std::string_view target, std::string message, std::uint64_t held,
                     const std::source_location& where) {
    Sink* sink = g_current.load(std::memory_order_acquire);
    if (sink == nullptr) return;
    if (held != 0) message += held_note(held);
    sink->write(
        Event{level, std::string(target), std::move(message), std::chrono::system_clock::now(), t_thread_name, where});
}

void set_thread_name(std::string name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    t_thread_name = std::move(name);
}

namespace {
std::size_t escaped_size(unsigned char c) {
    if (c == '\n' || c == '\r' || c == '\t') return 2;
    return c < 0x20 || c == 0x7F ? 4 : 1;
}
bool utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::string escape_control(std::string_view text, std::size_t max_bytes) {
    // Cut where the escaped text would pass the limit, never inside a UTF-8 sequence.
    std::size_t cut = text.size();
    for (std::size_t i = 0, size = 0; i < text.size(); ++i) {
        size += escaped_size(static_cast<unsigned char>(text[i]));
        if (size > max_bytes) {
            cut = i;
            while (cut > 0 && utf8_continuation(static_cast<unsigned char>(text[cut]))) --cut;
            break;
        }
    }
    std::string out;
    out.reserve(cut);
    for (unsigned char c : text.substr(0, cut)) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F)
            out += fmt::format("\\x{:02x}", c);
        else
            out.push_back(static_cast<char>(c));
    }
    if (cut < text.size()) out += fmt::format("\u2026(+{} bytes)", text.size() - cut);
    return out;
}

std::optional<std::uint64_t> RateLimit::admit(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (window_ && now >= *window_ && now - *window_ < interval_) {
        if (in_window_ >= burst_) {
            ++held_;
            return std::nullopt;
        }
        ++in_window_;
        return std::exchange(held_, 0);
    }
    window_ = now;
    in_window_ = 1;
    return std::exchange(held_, 0);
}

std::uint64_t RateLimit::take_held() {
    std::lock_guard lock(mutex_);
    return std::exchange(held_, 0);
}

std::string held_note(std::uint64_t held) {
    return held == 0 ? std::string() : fmt::format(" ({} similar lines suppressed)", held);
}

namespace {
constexpr std::size_t kProbes = 32;
constexpr int kLineBits = 17;
constexpr int kPointerBits = 64 - kLineBits;

// The file name's address and the line in one word, so a slot is claimed with one compare-exchange;
// 0 (no key) for what does not fit, which then shares the overflow entry.
std::uint64_t site_key(SiteLimits::Site where) {
    const auto file = reinterpret_cast<std::uintptr_t>(where.file);
    const std::uint64_t line = where.line;
    if (file == 0 || file >> kPointerBits != 0 || line >> kLineBits != 0) return 0;
    return static_cast<std::uint64_t>(file) | line << kPointerBits;
}

std::int64_t steady_ns(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

SiteLimits::SiteLimits(std::chrono::steady_clock::duration interval, std::uint32_t burst)
    : interval_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count()),
      tolerance_ns_(interval_ns_ * (std::int64_t{std::max<std::uint32_t>(burst, 1)} - 1)),
      slots_(std::make_unique<Slot[]>(kSlots)) {}

SiteLimits::Slot& SiteLimits::slot(Site where) {
    const std::uint64_t key = site_key(where);
    if (key == 0) return overflow_;
    const std::size_t start = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 52);
    for (std::size_t i = 0; i < kProbes; ++i) {
        Slot& s = slots_[(start + i) % kSlots];
        std::uint64_t seen = s.key.load(std::memory_order_acquire);
        if (seen == key) return s;
        if (seen == 0 && (s.key.compare_exchange_strong(seen, key, std::memory_order_acq_rel) || seen == key)) return s;
    }
    return overflow_;
}

std::optional<std::uint64_t> SiteLimits::admit(Site where, std::chrono::steady_clock::time_point now) {
    Slot& s = slot(where);
    // The generic cell rate algorithm: `due` runs ahead of now by one interval per line let
    // through and may lead by at most burst - 1 intervals.
    const std::int64_t t = steady_ns(now);
    std::int64_t due = s.due.load(std::memory_order_relaxed);
    for (;;) {
        const std::int64_t from = std::max(due, t);
        if (from - t > tolerance_ns_) {
            s.held.fetch_add(1, std::memory_order_relaxed);
            return std::nullopt;
        }
        if (s.due.compare_exchange_weak(due, from + interval_ns_, std::memory_order_relaxed)) break;
    }
    return s.held.exchange(0, std::memory_order_relaxed);
}

void SiteLimits::reset() {
    for (std::size_t i = 0; i < kSlots; ++i) {
        slots_[i].key.store(0, std::memory_order_relaxed);
        slots_[i].due.store(0, std::memory_order_relaxed);
        slots_[i].held.store(0, std::memory_order_relaxed);
    }
    overflow_.due.store(0, std::memory_order_relaxed);
    overflow_.held.store(0, std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point detail::coarse_now() {
    timespec t{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &t) != 0) return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

SiteLimits& site_limits() {
    // Never destroyed: threads may log during exit.
    static SiteLimits* limits = new SiteLimits(kSiteInterval, kSiteBurst);
    return *limits;
}

class CaptureSink final : public Sink {
public:
    void write(Event event) override {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    mutable std::mutex mutex;
    std::vector<Event> events;
};

ScopedCapture::ScopedCapture(Level default_level)
    : sink_(std::make_shared<CaptureSink>()), previous_default_(g_default_min.exchange(default_level)) {
    previous_ = set_sink(sink_);
}
ScopedCapture::~ScopedCapture() {
    set_sink(previous_);
    g_default_min.store(previous_default_);
}

std::vector<Event> ScopedCapture::events() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->events;
}

bool ScopedCapture::contains(Level level, std::string_view part) const {
    std::lock_guard lock(sink_->mutex);
    for (auto& e : sink_->events)
        if (e.level == level && e.message.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace nv::log
