#include "app/fault_hook.h"

#include <execinfo.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"

// Everything reached from the signal handler sticks to async-signal-safe calls: no allocation,
// no locks, no stdio. backtrace() is primed once at install so that it does not load its
// unwinder from inside a handler.

namespace nv::app {

namespace {

constexpr std::uint64_t kUnixEpochAsFileTime = 116'444'736'000'000'000ULL;
constexpr int kMaxFrames = 64;

char g_panic_path[PATH_MAX];
char g_report_dir[PATH_MAX];
std::atomic<int> g_panic_fd{-1};  // opened at install, used when the file cannot be opened at fault time
std::atomic<bool> g_installed{false};
std::atomic<unsigned> g_report_seq{0};

// A fixed buffer that silently truncates; enough for one header or signal text.
struct Text {
    char data[PATH_MAX + 128];
    std::size_t size = 0;
    void add(std::string_view s) {
        const std::size_t n = std::min(s.size(), sizeof(data) - size);
        std::memcpy(data + size, s.data(), n);
        size += n;
    }
    void add_dec(std::uint64_t v) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) add(std::string_view(&digits[--n], 1));
    }
    void add_hex(std::uintptr_t v) {
        add("0x");
        for (int shift = static_cast<int>(sizeof(v) * 8) - 4; shift >= 0; shift -= 4)
            add(std::string_view(&"0123456789abcdef"[(v >> shift) & 0xF], 1));
    }
    std::string_view view() const { return {data, size}; }
};

std::uint64_t file_time_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochAsFileTime + static_cast<std::uint64_t>(ts.tv_sec) * 10'000'000ULL +
           static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

using platform::write_all;

void write_block(int fd, std::string_view header, std::string_view text, void* const* frames, int frame_count) {
    write_all(fd, header);
    write_all(fd, text);
    write_all(fd, "\nbacktrace:\n");
    backtrace_symbols_fd(frames, frame_count, fd);
    write_all(fd, "\n");
}

void record_fault(std::string_view text) {
    const int saved_errno = errno;
    void* frames[kMaxFrames];
    const int frame_count = backtrace(frames, kMaxFrames);
    const std::uint64_t now = file_time_now();

    Text header;
    header.add("\n=== panic @ ");
    header.add_dec(now);
    header.add(" ===\n");

    // Opened per fault so that a panic.log removed meanwhile is created again.
    int fd = g_panic_path[0] ? platform::open_append_fd(g_panic_path, 0644) : -1;
    const bool own_fd = fd >= 0;
    if (!own_fd) fd = g_panic_fd.load();
    if (fd >= 0) write_block(fd, header.view(), text, frames, frame_count);
    if (own_fd) platform::close_fd(fd);

    write_block(platform::kStderrFd, header.view(), text, frames, frame_count);
    write_all(platform::kStderrFd, "\n");

    if (g_report_dir[0]) {
        Text name;
        name.add(g_report_dir);
        name.add("/fault-");
        name.add_dec(now);
        name.add("-");
        name.add_dec(platform::process_id());
        name.add("-");
        name.add_dec(platform::thread_id());
        name.add("-");
        name.add_dec(g_report_seq.fetch_add(1));
        name.add(".txt");
        name.data[std::min(name.size, sizeof(name.data) - 1)] = '\0';
        const int report = platform::create_new_fd(name.data, 0600);
        if (report >= 0) {
            write_block(report, header.view(), text, frames, frame_count);
            platform::close_fd(report);
        }
    }
    errno = saved_errno;
}

// Returns into the platform layer, which hands the signal on to the action installed before.
void on_fatal_signal(int sig, std::string_view name, bool bad_access, const void* address) {
    Text text;
    text.add("fatal signal ");
    text.add(name);
    text.add(" (");
    text.add_dec(static_cast<std::uint64_t>(sig));
    text.add(")");
    if (bad_access) {
        text.add(" at address ");
        text.add_hex(reinterpret_cast<std::uintptr_t>(address));
    }
    record_fault(text.view());
}

[[noreturn]] void on_terminate() {
    std::string text = "terminate called without an active exception";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text = std::string("uncaught exception: ") + e.what();
        } catch (...) {
            text = "uncaught exception of unknown type";
        }
    }
    record_fault(text);
    // The block is written; the abort that follows must not write a second one.
    platform::restore_abort_action();
    std::abort();
}

void copy_path(char (&out)[PATH_MAX], const std::filesystem::path& path) {
    const std::string& s = path.native();
    const std::size_t n = std::min(s.size(), sizeof(out) - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

}  // namespace

std::uint64_t file_time(std::chrono::system_clock::time_point time) {
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
        time.time_since_epoch());
    return kUnixEpochAsFileTime + static_cast<std::uint64_t>(ticks.count());
}

void install_fault_hook(const FaultHookConfig& config) {
    copy_path(g_panic_path, config.panic_log);
    copy_path(g_report_dir, config.report_dir);
    const int fd = config.panic_log.empty() ? -1 : platform::open_append_fd(config.panic_log.c_str(), 0644);
    const int old = g_panic_fd.exchange(fd);
    platform::close_fd(old);

    if (g_installed.exchange(true)) return;

    void* prime[1];
    backtrace(prime, 1);

    platform::install_fatal_signal_handler(on_fatal_signal);
    std::set_terminate(on_terminate);
}

void report_fault(std::string_view text, std::source_location where) {
    std::string full = where.file_name();
    full += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column()) + ": ";
    full += text;
    record_fault(full);
}

}  // namespace nv::app
