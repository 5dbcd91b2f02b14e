#include "core/log.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/utf8.h"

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
thread_local bool t_real_time = false;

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

void write(Level level, std::string_view target, Subject subject, std::string message, std::source_location where) {
    if (g_current.load(std::memory_order_acquire) == nullptr) return;
    const auto held = site_limits().admit(where, subject, detail::coarse_now());
    if (!held) return;
    if (!t_real_time) {
        const std::size_t full = message.size();
        detail::deliver(level, target, subject, std::move(message), full, *held, where);
        return;
    }
    Record record;
    record.full_size = message.size();
    const std::size_t kept = std::min(message.size(), sizeof record.message);
    std::copy_n(message.data(), kept, record.message);
    detail::deliver_real_time(record, level, target, subject, *held, where);
}

void write(Level level, std::string_view target, std::string message, std::source_location where) {
    write(level, target, Subject{}, std::move(message), where);
}

void detail::deliver(Level level, std::string_view target, Subject subject, std::string message, std::size_t full_size,
                     std::uint64_t held, const std::source_location& where) {
    Sink* sink = g_current.load(std::memory_order_acquire);
    if (sink == nullptr) return;
    cut_message(message, full_size);
    if (held != 0) message += held_note(held);
    sink->write(Event{level, std::string(target), std::move(message), std::chrono::system_clock::now(), t_thread_name,
                      where, subject});
}

namespace {
// Copies what fits of `text` into a record's field, cut before a character.
template <std::size_t N, typename Size>
void copy_field(char (&field)[N], Size& size, std::string_view text) {
    const std::string_view kept = core::utf8_first_bytes(text, N);
    std::copy(kept.begin(), kept.end(), field);
    size = static_cast<Size>(kept.size());
}
}  // namespace

void detail::deliver_real_time(Record& record, Level level, std::string_view target, Subject subject,
                               std::uint64_t held, const std::source_location& where) {
    Sink* sink = g_current.load(std::memory_order_acquire);
    if (sink == nullptr) return;
    record.level = level;
    record.time = std::chrono::system_clock::now();
    record.where = where;
    record.subject = subject;
    record.held = held;
    copy_field(record.target, record.target_size, target);
    copy_field(record.thread_name, record.thread_size, t_thread_name);
    const std::size_t written = std::min(record.full_size, sizeof record.message);
    record.message_size =
        static_cast<std::uint16_t>(escaped_prefix(std::string_view(record.message, written), kMaxMessageBytes));
    sink->write_real_time(record);
}

Event Record::to_event() const {
    std::string text(message, message_size);
    text += cut_note(full_size - message_size);
    if (held != 0) text += held_note(held);
    return Event{level,  std::string(target, target_size),      std::move(text),
                 time,   std::string(thread_name, thread_size), where,
                 subject};
}

bool detail::on_real_time_thread() { return t_real_time; }

void set_real_time_thread(bool real_time) { t_real_time = real_time; }

void set_thread_name(std::string name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    t_thread_name = std::move(name);
}

namespace {
std::size_t escaped_size(unsigned char c) {
    if (c == '\n' || c == '\r' || c == '\t') return 2;
    return c < 0x20 || c == 0x7F ? 4 : 1;
}

void append_escaped(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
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
}
}  // namespace

std::size_t escaped_prefix(std::string_view text, std::size_t max_bytes) {
    // Cut where the escaped text would pass the limit, never inside a UTF-8 sequence.
    for (std::size_t i = 0, size = 0; i < text.size(); ++i) {
        size += escaped_size(static_cast<unsigned char>(text[i]));
        if (size > max_bytes) {
            while (i > 0 && core::is_utf8_continuation(text[i])) --i;
            return i;
        }
    }
    return text.size();
}

std::string escape_control(std::string_view text, std::size_t max_bytes) {
    const std::size_t cut = escaped_prefix(text, max_bytes);
    std::string out;
    out.reserve(cut);
    append_escaped(out, text.substr(0, cut));
    if (cut < text.size()) out += fmt::format("\u2026(+{} bytes)", text.size() - cut);
    return out;
}

std::string cut_note(std::size_t cut) { return cut == 0 ? std::string() : fmt::format("\u2026 ({} bytes cut)", cut); }

void cut_message(std::string& text, std::size_t full_size, std::size_t max_bytes) {
    const std::size_t kept = escaped_prefix(text, max_bytes);
    text.resize(kept);
    text += cut_note(std::max(full_size, kept) - kept);
}

std::string bounded_text(std::string_view text, std::size_t max_bytes) {
    const std::string_view kept = core::utf8_first_bytes(text, max_bytes);
    return std::string(kept) + cut_note(text.size() - kept.size());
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

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A place's subject in one word as well: a hash, which two pairs share with odds of 2^-64.
std::uint64_t subject_key(std::uint64_t place, Subject subject) {
    const std::uint64_t key = mix(place ^ mix(subject.key()));
    return key == 0 ? 1 : key;
}

std::int64_t steady_ns(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

Subject Subject::id(std::uint64_t id) {
    const std::uint64_t key = mix(id);
    return Subject(key == 0 ? 1 : key);
}

Subject Subject::name(std::string_view name) {
    std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (unsigned char c : name) h = (h ^ c) * 0x100000001B3ull;
    const std::uint64_t key = mix(h ^ 0x5bd1e995ull);
    return Subject(key == 0 ? 1 : key);
}

SiteLimits::SiteLimits(std::chrono::steady_clock::duration interval, std::uint32_t burst, std::size_t slots)
    : interval_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count()),
      tolerance_ns_(interval_ns_ * (std::int64_t{std::max<std::uint32_t>(burst, 1)} - 1)),
      size_(std::max<std::size_t>(slots, 1)),
      probes_(std::min(kProbes, size_)),
      slots_(std::make_unique<Slot[]>(size_)) {}

SiteLimits::Slot& SiteLimits::slot(std::uint64_t key, std::int64_t now) {
    if (key == 0) return overflow_;
    const std::size_t start = static_cast<std::size_t>(mix(key) % size_);
    for (std::size_t i = 0; i < probes_; ++i) {
        Slot& s = slots_[(start + i) % size_];
        std::uint64_t seen = s.key.load(std::memory_order_acquire);
        if (seen == key) return s;
        if (seen == 0 && (s.key.compare_exchange_strong(seen, key, std::memory_order_acq_rel) || seen == key)) return s;
    }
    // No free entry: take over the one whose budget has been full the longest. Its state is a
    // fresh entry's but for its held count, which goes with it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Slot* idle = nullptr;
        std::int64_t oldest = now;
        for (std::size_t i = 0; i < probes_; ++i) {
            Slot& s = slots_[(start + i) % size_];
            if (s.key.load(std::memory_order_acquire) == key) return s;
            const std::int64_t due = s.due.load(std::memory_order_relaxed);
            if (due <= oldest) {
                oldest = due;
                idle = &s;
            }
        }
        if (idle == nullptr) break;
        std::uint64_t seen = idle->key.load(std::memory_order_acquire);
        if (seen != key && idle->due.load(std::memory_order_relaxed) <= now &&
            idle->key.compare_exchange_strong(seen, key, std::memory_order_acq_rel)) {
            idle->held.store(0, std::memory_order_relaxed);
            return *idle;
        }
        if (seen == key) return *idle;
    }
    return overflow_;
}

// The generic cell rate algorithm: `due` runs ahead of now by one interval per line let through
// and may lead by at most burst - 1 intervals. `fresh`: the budget was full.
bool SiteLimits::take(Slot& s, std::int64_t now, bool* fresh) {
    std::int64_t due = s.due.load(std::memory_order_relaxed);
    for (;;) {
        const std::int64_t from = std::max(due, now);
        if (from - now > tolerance_ns_) return false;
        if (s.due.compare_exchange_weak(due, from + interval_ns_, std::memory_order_relaxed)) {
            if (fresh) *fresh = due <= now;
            return true;
        }
    }
}

std::optional<std::uint64_t> SiteLimits::admit(Site where, Subject subject, std::chrono::steady_clock::time_point now) {
    const std::int64_t t = steady_ns(now);
    const std::uint64_t place_key = site_key(where);
    if (subject == Subject{} || place_key == 0) {
        Slot& s = slot(place_key, t);
        if (!take(s, t, nullptr)) {
            s.held.fetch_add(1, std::memory_order_relaxed);
            return std::nullopt;
        }
        return s.held.exchange(0, std::memory_order_relaxed);
    }
    Slot& own = slot(subject_key(place_key, subject), t);
    Slot& place = slot(place_key, t);
    bool fresh = false;
    if (!take(own, t, &fresh)) {
        own.held.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    if (&place == &own) {
        // Both in the overflow entry: one budget.
    } else if (fresh) {
        // Always through, and charged to the place too, at most to an empty budget: first lines
        // of many subjects do not hold their place's later lines back for longer than its interval.
        std::int64_t due = place.due.load(std::memory_order_relaxed);
        for (;;) {
            const std::int64_t next = std::min(std::max(due, t) + interval_ns_, t + tolerance_ns_ + interval_ns_);
            if (next <= due || place.due.compare_exchange_weak(due, next, std::memory_order_relaxed)) break;
        }
    } else if (!take(place, t, nullptr)) {
        own.due.fetch_sub(interval_ns_, std::memory_order_relaxed);  // the line did not go
        own.held.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    return own.held.exchange(0, std::memory_order_relaxed);
}

void SiteLimits::reset() {
    for (std::size_t i = 0; i < size_; ++i) {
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
