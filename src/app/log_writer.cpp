#include "app/log_writer.h"

#include <algorithm>
#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/log_line.h"
#include "platform/event_fd.h"
#include "platform/files.h"

namespace nv::app {

namespace {
struct Item {
    std::int64_t day;
    log::Level level;
    std::string line;
    std::source_location where{};
    log::Subject subject{};
    bool placed = false;  // already through the per-place limit of a day past its second cap
};

// A real-time thread's line as it waits for the writer, in a slot of a queue made at start.
struct RealTimeItem {
    log::Record record;
    std::int64_t day;
    bool placed;
};

constexpr std::int64_t kNoDay = std::numeric_limits<std::int64_t>::min();

std::string size_text(std::uint64_t bytes) {
    return bytes % (1 << 20) == 0 ? fmt::format("{} MB", bytes >> 20) : fmt::format("{} bytes", bytes);
}

// Past the second cap: one WARN or ERROR a minute from each place.
constexpr auto kCappedPlaceInterval = std::chrono::minutes(1);

// Removes the oldest daily files (by the date in their names) beyond `keep`; `open` is never removed.
void remove_old_daily_logs(const std::filesystem::path& folder, std::size_t keep, const std::string& open) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // A link or folder that only looks like a daily file is not ours to remove.
        if (is_daily_log_name(name) && name != open &&
            it->symlink_status(ec).type() == std::filesystem::file_type::regular)
            names.push_back(std::move(name));
    }
    if (names.size() + 1 <= keep) return;
    std::sort(names.begin(), names.end());  // YYYY-MM-DD sorts by date
    const std::size_t excess = names.size() + 1 - std::max<std::size_t>(keep, 1);
    for (std::size_t i = 0; i < excess; ++i) std::filesystem::remove(folder / names[i], ec);
}

constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr auto kIdleWait = std::chrono::milliseconds(100);
constexpr auto kStopWait = std::chrono::seconds(1);

}  // namespace

struct LogWriter::State {
    State(std::filesystem::path dir, const LogWriterOptions& options, const core::Clock& c)
        : folder(std::move(dir)),
          capacity(options.capacity),
          capacity_bytes(options.capacity_bytes),
          daily_cap_bytes(options.daily_cap_bytes),
          daily_hard_cap_bytes(options.daily_hard_cap_bytes),
          kept_files(options.kept_files),
          clock(c),
          real_time_forward(options.real_time_forward),
          queue(std::make_unique<boost::lockfree::queue<Item*>>(options.capacity + 16)),
          real_time_queue(std::make_unique<boost::lockfree::queue<RealTimeItem>>(options.real_time_capacity)) {}
    ~State() { free_queue(); }

    const std::filesystem::path folder;
    const std::size_t capacity;
    const std::size_t capacity_bytes;
    const std::uint64_t daily_cap_bytes;
    const std::uint64_t daily_hard_cap_bytes;
    const std::size_t kept_files;
    const core::Clock& clock;
    const std::function<void(const log::Event&)> real_time_forward;

    // Owned Item pointers; `count` enforces the exact capacity, the queue's node pool never runs dry.
    // The installed sink outlives the writer (a late line must stay safe), so stop() frees the
    // queue and its pool: `closed` turns writers away, `writers` counts those inside a push.
    std::unique_ptr<boost::lockfree::queue<Item*>> queue;
    // Every slot made at start: a real-time thread's push never allocates.
    std::unique_ptr<boost::lockfree::queue<RealTimeItem>> real_time_queue;
    std::atomic<bool> closed{false};
    std::atomic<int> writers{0};
    std::atomic<std::size_t> count{0};
    std::atomic<std::size_t> bytes{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> write_failures{0};
    // The day whose file has reached its cap: callers drop its INFO lines before formatting them.
    std::atomic<std::int64_t> capped_day{kNoDay};
    // The day whose file has reached its second cap, and the per-place limit that then holds.
    std::atomic<std::int64_t> hard_capped_day{kNoDay};
    log::SiteLimits place_limits{kCappedPlaceInterval, 1};

    // The writer's wake: an eventfd, so a line from a real-time thread wakes it with one write()
    // and no lock (a condition variable's notify takes its mutex).
    platform::EventFd wake;
    std::atomic<bool> sleeping{false};
    std::atomic<bool> stop{false};  // write out what is queued, then end
    std::atomic<bool> stalled{false};
    std::mutex mutex;
    bool done = false;  // guarded by mutex
    std::condition_variable finished;
    RealTimeItem taken;  // writer thread only: the real-time line being written

    // Writer thread only.
    platform::AppendFile file;
    std::int64_t open_day = kNoDay;
    std::uint64_t day_bytes = 0;  // in the open file, written or buffered
    std::string buffer;

    // A caller inside write(): counted in before `closed` is read, so stop() waits for it before
    // it frees the queues.
    struct Visit {
        State& s;
        explicit Visit(State& state) : s(state) { s.writers.fetch_add(1); }
        ~Visit() { s.writers.fetch_sub(1); }
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;
        bool closed() const {
            if (!s.closed.load()) return false;
            s.dropped.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
    };

    // What the day's caps let through of a new line: nothing when it is dropped; else whether the
    // second cap's per-place limit has seen it and the count that limit held back.
    struct Admission {
        bool placed = false;
        std::uint64_t held = 0;
    };
    std::optional<Admission> admit_for_day(log::Level level, std::int64_t day, const std::source_location& where,
                                           log::Subject subject) {
        if (level < log::Level::Warn && capped_day.load(std::memory_order_relaxed) == day) return std::nullopt;
        if (hard_capped_day.load(std::memory_order_relaxed) != day) return Admission{};
        const auto admitted = place_limits.admit(where, subject, clock.now());
        if (!admitted) return std::nullopt;
        return Admission{true, *admitted};
    }

    // After the thread has ended: no line enters the queue again, what is left in it is lost.
    void free_queue() {
        closed.store(true);
        while (writers.load() != 0) std::this_thread::yield();
        if (!queue) return;
        Item* item = nullptr;
        while (queue->pop(item)) {
            count.fetch_sub(1);
            bytes.fetch_sub(item->line.size());
            delete item;
        }
        queue.reset();
        real_time_queue.reset();
    }

    void flush_buffer() {
        if (!buffer.empty() && file.is_open()) {
            if (auto written = file.append(buffer); !written) report_failure(written.error());
        }
        buffer.clear();
    }

    // Said once on stderr, as the log itself cannot carry it; later failures are only counted.
    void report_failure(const std::string& why) {
        if (write_failures.fetch_add(1) == 0)
            std::fprintf(stderr, "log writer: could not write to %s: %s (further failures are only counted)\n",
                         (folder / daily_log_name(open_day)).string().c_str(), why.c_str());
    }

    // The day's file, opened for appending; a new day also removes the oldest files.
    std::expected<platform::AppendFile, std::string> open_day_file(std::int64_t day) {
        const std::string name = daily_log_name(day);
        auto opened = platform::AppendFile::open(folder / name);
        std::error_code ec;
        const auto size = std::filesystem::file_size(folder / name, ec);
        day_bytes = ec ? 0 : size;
        if (day != open_day) remove_old_daily_logs(folder, kept_files, name);
        open_day = day;
        return opened;
    }

    void append(Item& item) {
        if (!file.is_open() || item.day != open_day) {
            flush_buffer();
            auto opened = open_day_file(item.day);
            file = opened ? std::move(*opened) : platform::AppendFile();
            if (!opened) report_failure(opened.error());
        }
        // A file that cannot be opened loses its lines; the next line tries again.
        if (!file.is_open()) return;
        reach_cap(capped_day, daily_cap_bytes, item, "only WARN and above are written");
        if (capped_day.load() == open_day && item.level < log::Level::Warn) return;
        reach_cap(hard_capped_day, daily_hard_cap_bytes, item,
                  "WARN and ERROR lines are limited to one a minute from each place");
        // Lines queued before the second cap was reached meet the limit here.
        if (hard_capped_day.load() == open_day && !item.placed) {
            const auto held = place_limits.admit(item.where, item.subject, clock.now());
            if (!held) return;
            if (*held != 0) item.line.insert(item.line.size() - 1, log::held_note(*held));
        }
        add(std::move(item.line));
    }

    // The line that would take the open file past `cap` marks the day and is preceded by one saying so.
    void reach_cap(std::atomic<std::int64_t>& marked_day, std::uint64_t cap, const Item& item, std::string_view rule) {
        if (marked_day.load() == open_day || day_bytes + item.line.size() <= cap) return;
        marked_day.store(open_day);
        add(format_log_line(
            clock.system_now(), log::Level::Warn, log::kApp,
            fmt::format("The day's log file has reached {}: until the next UTC day {}", size_text(cap), rule)));
    }

    void add(std::string line) {
        day_bytes += line.size();
        buffer += line;
    }

    // `abandon` is the worker's stop: requested when the writer did not finish in time, it ends
    // the thread after the write in progress and drops what is still queued.
    void run(std::stop_token abandon) {
        log::set_thread_name("log-writer");
        while (!abandon.stop_requested()) {
            if (stalled.load()) {
                wake.wait_for(kIdleWait);
                wake.clear();
                continue;
            }
            bool any = false;
            while (buffer.size() < kBatchBytes && real_time_queue->pop(taken)) {
                log::Event event = taken.record.to_event();
                Item item{
                    taken.day,   event.level,   format_log_line(event.time, event.level, event.target, event.message),
                    event.where, event.subject, taken.placed};
                append(item);
                if (real_time_forward) real_time_forward(event);
                any = true;
            }
            Item* raw = nullptr;
            while (buffer.size() < kBatchBytes && queue->pop(raw)) {
                std::unique_ptr<Item> item(raw);
                count.fetch_sub(1);
                bytes.fetch_sub(item->line.size());
                append(*item);
                any = true;
            }
            flush_buffer();
            if (any) continue;
            if (stop.load()) break;
            sleeping.store(true);
            if (queue->empty() && real_time_queue->empty() && !stop.load()) wake.wait_for(kIdleWait);
            sleeping.store(false);
            wake.clear();
        }
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }
};

LogWriter::LogWriter(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::shared_ptr<LogWriter>, core::Error> LogWriter::start(const std::filesystem::path& folder,
                                                                        LogWriterOptions options) {
    const core::Clock& clock = options.clock ? *options.clock : core::system_clock();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto state = std::make_shared<State>(folder, options, clock);
    const std::int64_t today = utc_day(clock.system_now());
    auto file = state->open_day_file(today);
    if (!file)
        return std::unexpected(core::Error{"could not open the log file " + (folder / daily_log_name(today)).string() +
                                           ": " + file.error()});
    state->file = std::move(*file);

    std::shared_ptr<LogWriter> writer(new LogWriter(state));
    try {
        writer->worker_ = core::Worker("log-writer", [state](std::stop_token abandon) { state->run(abandon); });
    } catch (const std::system_error& e) {
        writer->stopped_ = true;
        return std::unexpected(core::Error{std::string("could not start the log writer thread: ") + e.what()});
    }
    return writer;
}

LogWriter::~LogWriter() { stop(); }

void LogWriter::write(log::Event event) {
    if (!log::passes_filter(event.level, event.target)) return;
    State& s = *state_;
    const State::Visit visit(s);
    if (visit.closed()) return;
    if (s.count.fetch_add(1) >= s.capacity) {
        s.count.fetch_sub(1);
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const auto now = s.clock.system_now();
    const std::int64_t day = utc_day(now);
    const auto admitted = s.admit_for_day(event.level, day, event.where, event.subject);
    if (!admitted) {
        s.count.fetch_sub(1);
        return;
    }
    Item* item = new (std::nothrow) Item{day, event.level, {}, event.where, event.subject, admitted->placed};
    bool queued = false;
    if (item) {
        try {
            if (admitted->held != 0) event.message += log::held_note(admitted->held);
            item->line = format_log_line(now, event.level, event.target, event.message);
            const std::size_t size = item->line.size();
            if (s.bytes.fetch_add(size) + size <= s.capacity_bytes) {
                queued = s.queue->bounded_push(item);
                if (!queued) s.bytes.fetch_sub(size);
            } else {
                s.bytes.fetch_sub(size);
            }
        } catch (const std::exception&) {
        }
    }
    if (!queued) {
        delete item;
        s.count.fetch_sub(1);
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (s.sleeping.load()) s.wake.signal();
}

void LogWriter::write_real_time(log::Record& record) {
    if (!log::passes_filter(record.level, std::string_view(record.target, record.target_size))) return;
    State& s = *state_;
    const State::Visit visit(s);
    if (visit.closed()) return;
    record.time = s.clock.system_now();
    const std::int64_t day = utc_day(record.time);
    const auto admitted = s.admit_for_day(record.level, day, record.where, record.subject);
    if (!admitted) return;
    record.held += admitted->held;
    if (!s.real_time_queue->bounded_push(RealTimeItem{record, day, admitted->placed})) {
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (s.sleeping.load()) s.wake.signal();
}

void LogWriter::stop() {
    if (stopped_) return;
    stopped_ = true;
    bool done = false;
    {
        std::unique_lock lock(state_->mutex);
        state_->stop.store(true);
        state_->wake.signal();
        done = state_->finished.wait_for(lock, kStopWait, [&] { return state_->done; });
    }
    // A writer still busy after the wait gives up the rest of the queue; the join then waits
    // at most for the write in progress.
    if (!done) {
        worker_.request_stop();
        state_->wake.signal();
    }
    worker_.join();
    state_->free_queue();
}

std::uint64_t LogWriter::dropped() const { return state_->dropped.load(); }

std::size_t LogWriter::pending() const { return state_->count.load(); }

std::size_t LogWriter::pending_bytes() const { return state_->bytes.load(); }

std::uint64_t LogWriter::write_failures() const { return state_->write_failures.load(); }

void LogWriter::stall_for_test(bool stalled) {
    state_->stalled.store(stalled);
    state_->wake.signal();
}

}  // namespace nv::app
