#include "app/log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "app/fd_io.h"
#include "app/log_line.h"

namespace nv::app {

namespace {
struct Item {
    std::int64_t day;
    std::string line;
};

constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr auto kIdleWait = std::chrono::milliseconds(100);
constexpr auto kStopWait = std::chrono::seconds(1);

int open_append(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

}  // namespace

struct LogWriter::State {
    State(std::filesystem::path dir, std::size_t cap, const core::Clock& c)
        : folder(std::move(dir)), capacity(cap), clock(c), queue(cap + 16) {}
    ~State() {
        Item* item = nullptr;
        while (queue.pop(item)) delete item;
        if (fd >= 0) ::close(fd);
    }

    const std::filesystem::path folder;
    const std::size_t capacity;
    const core::Clock& clock;

    // Owned Item pointers; `count` enforces the exact capacity, the queue's node pool never runs dry.
    boost::lockfree::queue<Item*> queue;
    std::atomic<std::size_t> count{0};
    std::atomic<std::uint64_t> dropped{0};

    std::atomic<bool> sleeping{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> stalled{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;  // guarded by mutex
    std::condition_variable finished;

    // Writer thread only.
    int fd = -1;
    std::int64_t open_day = 0;
    std::string buffer;

    void flush_buffer() {
        if (!buffer.empty() && fd >= 0) write_all(fd, buffer);
        buffer.clear();
    }

    void append(Item& item) {
        if (fd < 0 || item.day != open_day) {
            flush_buffer();
            if (fd >= 0) ::close(fd);
            fd = open_append(folder / daily_log_name(item.day));
            open_day = item.day;
        }
        // A file that cannot be opened loses its lines; the next line tries again.
        if (fd >= 0) buffer += item.line;
    }

    void run() {
        log::set_thread_name("log-writer");
        for (;;) {
            if (stalled.load()) {
                std::unique_lock lock(mutex);
                wake.wait_for(lock, std::chrono::milliseconds(5));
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
            if (queue.empty() && !stop.load()) wake.wait_for(lock, kIdleWait);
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
    state->fd = open_append(path);
    if (state->fd < 0)
        return std::unexpected(core::Error{"could not open the log file " + path.string() + ": " + std::strerror(errno)});
    state->open_day = today;

    std::shared_ptr<LogWriter> writer(new LogWriter(state));
    try {
        // The thread holds the state itself so that it may outlive a writer that gave up waiting.
        writer->thread_ = std::thread([state] { state->run(); });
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
    if (done) thread_.join();
    else thread_.detach();
}

std::uint64_t LogWriter::dropped() const { return state_->dropped.load(); }

std::size_t LogWriter::pending() const { return state_->count.load(); }

void LogWriter::stall_for_test(bool stalled) {
    state_->stalled.store(stalled);
    state_->wake.notify_all();
}

}  // namespace nv::app
