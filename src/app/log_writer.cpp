#include "app/log_writer.h"

#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "app/log_line.h"
#include "platform/files.h"

namespace nv::app {

namespace {
struct Item {
    std::int64_t day;
    std::string line;
};

constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr auto kIdleWait = std::chrono::milliseconds(100);
constexpr auto kStopWait = std::chrono::seconds(1);

platform::AppendFile open_append(const std::filesystem::path& path) {
    auto file = platform::AppendFile::open(path);
    return file ? std::move(*file) : platform::AppendFile();
}

}  // namespace

struct LogWriter::State {
    State(std::filesystem::path dir, std::size_t cap, const core::Clock& c)
        : folder(std::move(dir)), capacity(cap), clock(c), queue(cap + 16) {}
    ~State() {
        Item* item = nullptr;
        while (queue.pop(item)) delete item;
    }

    const std::filesystem::path folder;
    const std::size_t capacity;
    const core::Clock& clock;

    // Owned Item pointers; `count` enforces the exact capacity, the queue's node pool never runs dry.
    boost::lockfree::queue<Item*> queue;
    std::atomic<std::size_t> count{0};
    std::atomic<std::uint64_t> dropped{0};

    std::atomic<bool> sleeping{false};
    std::atomic<bool> stop{false};  // write out what is queued, then end
    std::atomic<bool> stalled{false};
    std::mutex mutex;
    std::condition_variable_any wake;
    bool done = false;  // guarded by mutex
    std::condition_variable finished;

    // Writer thread only.
    platform::AppendFile file;
    std::int64_t open_day = 0;
    std::string buffer;

    void flush_buffer() {
        if (!buffer.empty() && file.is_open()) (void)file.append(buffer);
        buffer.clear();
    }

    void append(Item& item) {
        if (!file.is_open() || item.day != open_day) {
            flush_buffer();
            file = open_append(folder / daily_log_name(item.day));
            open_day = item.day;
        }
        // A file that cannot be opened loses its lines; the next line tries again.
        if (file.is_open()) buffer += item.line;
    }

    // `abandon` is the worker's stop: requested when the writer did not finish in time, it ends
    // the thread after the write in progress and drops what is still queued.
    void run(std::stop_token abandon) {
        log::set_thread_name("log-writer");
        while (!abandon.stop_requested()) {
            if (stalled.load()) {
                std::unique_lock lock(mutex);
                wake.wait(lock, abandon, [&] { return !stalled.load(); });
                continue;
            }
            bool any = false;
            Item* raw = nullptr;
            while (buffer.size() < kBatchBytes && queue.pop(raw)) {
                std::unique_ptr<Item> item(raw);
                count.fetch_sub(1);
                append(*item);
                any = true;
            }
            flush_buffer();
            if (any) continue;
            if (stop.load()) break;
            std::unique_lock lock(mutex);
            sleeping.store(true);
            if (queue.empty() && !stop.load())
                wake.wait_for(lock, abandon, kIdleWait, [&] { return !queue.empty() || stop.load(); });
            sleeping.store(false);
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
    auto state = std::make_shared<State>(folder, options.capacity, clock);
    const std::int64_t today = utc_day(clock.system_now());
    const auto path = folder / daily_log_name(today);
    auto file = platform::AppendFile::open(path);
    if (!file)
        return std::unexpected(core::Error{"could not open the log file " + path.string() + ": " + file.error()});
    state->file = std::move(*file);
    state->open_day = today;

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
    if (s.count.fetch_add(1) >= s.capacity) {
        s.count.fetch_sub(1);
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const auto now = s.clock.system_now();
    Item* item = new (std::nothrow) Item{utc_day(now), {}};
    bool queued = false;
    if (item) {
        try {
            item->line = format_log_line(now, event.level, event.target, event.message);
            queued = s.queue.bounded_push(item);
        } catch (const std::exception&) {
        }
    }
    if (!queued) {
        delete item;
        s.count.fetch_sub(1);
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (s.sleeping.load()) s.wake.notify_one();
}

void LogWriter::stop() {
    if (stopped_) return;
    stopped_ = true;
    bool done = false;
    {
        std::unique_lock lock(state_->mutex);
        state_->stop.store(true);
        state_->wake.notify_all();
        done = state_->finished.wait_for(lock, kStopWait, [&] { return state_->done; });
    }
    // A writer still busy after the wait gives up the rest of the queue; the join then waits
    // at most for the write in progress.
    if (!done) worker_.request_stop();
    worker_.join();
}

std::uint64_t LogWriter::dropped() const { return state_->dropped.load(); }

std::size_t LogWriter::pending() const { return state_->count.load(); }

void LogWriter::stall_for_test(bool stalled) {
    {
        std::lock_guard lock(state_->mutex);
        state_->stalled.store(stalled);
    }
    state_->wake.notify_all();
}

}  // namespace nv::app
