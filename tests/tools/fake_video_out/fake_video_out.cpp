// A stand-in for the card helper, for tests and benchmarks: speaks the helper protocol on its
// standard streams and misbehaves on request. Set up by environment variables:
//   FAKE_VIDEO_OUT_LOG=<file>        append what it receives ("start <pid>", "recv <json>",
//                                    "frame <w>x<h> format <f>", "eof")
//   FAKE_VIDEO_OUT_VERSION=<n>       the Hello version (3)
//   FAKE_VIDEO_OUT_BACKENDS=a=drv;b  back-ends, "=driver" when its driver is installed ("fake=1.0")
//   FAKE_VIDEO_OUT_NO_DEVICES=1      answer ListDevices with no cards
//   FAKE_VIDEO_OUT_DEVICES_DELAY_MS  wait before answering ListDevices
//   FAKE_VIDEO_OUT_BGRA=1            Started asks for BGRA frames
//   FAKE_VIDEO_OUT_START_ERROR=text  answer Start with Error
//   FAKE_VIDEO_OUT_EXIT=<code>       exit with the code right after Hello
//   FAKE_VIDEO_OUT_SIGNAL=<n>        die by the signal right after Hello
//   FAKE_VIDEO_OUT_EXIT_AFTER_MS=<n> exit 0 that long after starting
//   FAKE_VIDEO_OUT_HANG=stop_reading|close_output|ignore_eof
//   FAKE_VIDEO_OUT_GARBAGE=unreadable|bad_tag|short_frame|bad_frame|oversize  sent after Hello
//   FAKE_VIDEO_OUT_STDERR=nonutf8    a line that is not UTF-8, a 10 KB line, then "after"
//   FAKE_VIDEO_OUT_FLOOD=<n>         first n lines "flood <i>" on standard error and n Error
//                                    messages "flood <i>", then after a 1.2 s pause one more of
//                                    each, "after"
//   FAKE_VIDEO_OUT_CHATTY=<n>        after Hello, Error messages "chatty <i>" (a new text each
//                                    time) at n a second for as long as it runs
//   FAKE_VIDEO_OUT_DUMP_FRAME=<file> the first frame's payload
//   FAKE_VIDEO_OUT_DUMP_DIR=<dir>    with FAKE_VIDEO_OUT_DUMP_FRAMES=<n,m,...>: frame n's payload
//                                    (counted from 0) into <dir>/frame_<n>.bin
//   FAKE_VIDEO_OUT_TIMES=<file>      append "tick <us>" for each tick sent and "frame <us>" for
//                                    each frame received, on the steady clock
// Modes: 720p50, 1080p60, 1080p29.97 and 720p25.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

std::mutex out_mutex;
std::string log_path;

const char* env(const char* name) { return std::getenv(name); }
std::string env_or(const char* name, const char* fallback) { return env(name) ? env(name) : fallback; }

void log_line(const std::string& line) {
    if (log_path.empty()) return;
    std::ofstream(log_path, std::ios::app) << line << '\n';
}

std::mutex times_mutex;

void log_time(const char* what) {
    const char* path = env("FAKE_VIDEO_OUT_TIMES");
    if (!path) return;
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::lock_guard lock(times_mutex);
    std::ofstream(path, std::ios::app) << what << ' ' << us << '\n';
}

bool dump_listed(std::size_t n) {
    const char* list = env("FAKE_VIDEO_OUT_DUMP_FRAMES");
    if (!list || !env("FAKE_VIDEO_OUT_DUMP_DIR")) return false;
    const std::string padded = std::string(",") + list + ",";
    return padded.find("," + std::to_string(n) + ",") != std::string::npos;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void send_raw(std::uint8_t tag, const std::string& payload, std::uint32_t length) {
    std::lock_guard lock(out_mutex);
    unsigned char head[5] = {tag, static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                             static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    write_all(1, head, 5);
    write_all(1, payload.data(), payload.size());
}

void send_json(const Json& j) {
    const auto text = j.dump();
    send_raw(1, text, static_cast<std::uint32_t>(text.size()));
}

bool read_exact(void* out, std::size_t size) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::read(0, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Json mode(const char* id, std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den) {
    return Json{{"id", id},       {"name", id},     {"width", w},   {"height", h},
                {"fps_num", num}, {"fps_den", den}, {"bgra", true}, {"yuv", true}};
}

Json modes() {
    return Json::array({mode("720p50", 1280, 720, 50, 1), mode("1080p60", 1920, 1080, 60, 1),
                        mode("1080p2997", 1920, 1080, 30000, 1001), mode("720p25", 1280, 720, 25, 1)});
}

Json backends() {
    Json list = Json::array();
    std::string spec = env_or("FAKE_VIDEO_OUT_BACKENDS", "fake=1.0");
    std::size_t at = 0;
    while (at <= spec.size()) {
        auto end = spec.find(';', at);
        if (end == std::string::npos) end = spec.size();
        const auto item = spec.substr(at, end - at);
        if (!item.empty()) {
            const auto eq = item.find('=');
            Json b{{"name", item.substr(0, eq)}};
            if (eq != std::string::npos) b["driver"] = item.substr(eq + 1);
            list.push_back(b);
        }
        at = end + 1;
    }
    return list;
}

std::string first_backend() {
    auto list = backends();
    return list.empty() ? "fake" : list[0]["name"].get<std::string>();
}

std::atomic<bool> ticking{false};
std::atomic<double> tick_period{1.0 / 50};

void ticker() {
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        if (!ticking) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            next = std::chrono::steady_clock::now();
            continue;
        }
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(tick_period.load()));
        std::this_thread::sleep_until(next);
        if (ticking) {
            send_json(Json{{"type", "tick"}, {"late", false}, {"dropped", false}});
            log_time("tick");
        }
    }
}

// Paced in 10 ms batches, so a high rate holds without a sleep per message.
void chatter(long per_second) {
    const auto start = std::chrono::steady_clock::now();
    for (long sent = 0;;) {
        const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                             .count() *
                         per_second / 1000;
        for (; sent < due; ++sent) send_json(Json{{"type", "error"}, {"message", "chatty " + std::to_string(sent)}});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

[[noreturn]] void sleep_forever() {
    for (;;) ::pause();
}

void send_garbage(const std::string& kind) {
    if (kind == "unreadable") {
        send_json(Json{{"type", "wobble"}});
        send_raw(1, "{not json", 9);
        send_json(Json{{"type", "error"}, {"message", "after the garbage"}});
    } else if (kind == "bad_tag") {
        send_raw(7, "x", 1);
    } else if (kind == "short_frame") {
        send_raw(2, std::string(23, '\0'), 23);
    } else if (kind == "bad_frame") {
        std::string header(24, '\0');
        header[0] = 2;  // 2 x 2 RGBA wants 16 bytes of pixels; none follow
        header[4] = 2;
        send_raw(2, header, 24);
    } else if (kind == "oversize") {
        send_raw(1, "", 33'178'625u);
    }
}

}  // namespace

int main() {
    log_path = env_or("FAKE_VIDEO_OUT_LOG", "");
    log_line("start " + std::to_string(::getpid()));
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);

    if (const char* flood = env("FAKE_VIDEO_OUT_FLOOD")) {
        const int n = std::atoi(flood);
        for (int i = 0; i < n; ++i) {
            std::fprintf(stderr, "flood %d\n", i);
            send_json(Json{{"type", "error"}, {"message", "flood " + std::to_string(i)}});
        }
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        std::fputs("after\n", stderr);
        std::fflush(stderr);
        send_json(Json{{"type", "error"}, {"message", "after"}});
    }
    if (env_or("FAKE_VIDEO_OUT_STDERR", "") == "nonutf8") {
        std::fputs("bad \xff\xfe bytes\n", stderr);
        std::fputs((std::string(10000, 'y') + "\n").c_str(), stderr);
        std::fputs("after\r\n", stderr);
        std::fflush(stderr);
    }

    send_json(Json{
        {"type", "hello"}, {"version", std::stoul(env_or("FAKE_VIDEO_OUT_VERSION", "3"))}, {"backends", backends()}});
    if (const char* code = env("FAKE_VIDEO_OUT_EXIT")) std::_Exit(std::atoi(code));
    if (const char* sig = env("FAKE_VIDEO_OUT_SIGNAL")) {
        ::signal(std::atoi(sig), SIG_DFL);
        ::raise(std::atoi(sig));
    }
    if (const char* ms = env("FAKE_VIDEO_OUT_EXIT_AFTER_MS")) {
        std::thread([ms = std::atoi(ms)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            std::_Exit(0);
        }).detach();
    }
    send_garbage(env_or("FAKE_VIDEO_OUT_GARBAGE", ""));
    const std::string hang = env_or("FAKE_VIDEO_OUT_HANG", "");
    if (hang == "stop_reading") sleep_forever();
    if (hang == "close_output") {
        ::close(1);
        sleep_forever();
    }

    std::thread(ticker).detach();
    if (const char* rate = env("FAKE_VIDEO_OUT_CHATTY")) std::thread(chatter, std::atol(rate)).detach();
    bool dumped = false;
    std::size_t frames = 0;
    std::vector<char> payload;
    for (;;) {
        unsigned char head[5];
        if (!read_exact(head, 5)) break;
        const std::uint32_t length = head[1] | head[2] << 8 | head[3] << 16 | static_cast<std::uint32_t>(head[4]) << 24;
        payload.resize(length);
        if (!read_exact(payload.data(), length)) break;
        if (head[0] == 2) {
            log_time("frame");
            std::uint32_t w = 0, h = 0, f = 0;
            std::memcpy(&w, payload.data(), 4);
            std::memcpy(&h, payload.data() + 4, 4);
            std::memcpy(&f, payload.data() + 8, 4);
            log_line("frame " + std::to_string(w) + "x" + std::to_string(h) + " format " + std::to_string(f));
            if (const char* dump = env("FAKE_VIDEO_OUT_DUMP_FRAME"); dump && !dumped) {
                std::ofstream(dump, std::ios::binary).write(payload.data(), static_cast<std::streamsize>(length));
                dumped = true;
            }
            if (dump_listed(frames))
                std::ofstream(std::string(env("FAKE_VIDEO_OUT_DUMP_DIR")) + "/frame_" + std::to_string(frames) + ".bin",
                              std::ios::binary)
                    .write(payload.data(), static_cast<std::streamsize>(length));
            ++frames;
            continue;
        }
        const std::string text(payload.begin(), payload.end());
        log_line("recv " + text);
        const auto message = Json::parse(text, nullptr, false);
        if (message.is_discarded()) continue;
        const auto type = message.value("type", "");
        if (type == "list_devices") {
            if (const char* ms = env("FAKE_VIDEO_OUT_DEVICES_DELAY_MS"))
                std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
            Json devices = Json::array();
            if (!env("FAKE_VIDEO_OUT_NO_DEVICES"))
                devices.push_back(Json{{"backend", first_backend()},
                                       {"id", "card-1"},
                                       {"name", "Fake Card 1"},
                                       {"modes", modes()},
                                       {"keying", true}});
            send_json(Json{{"type", "devices"}, {"devices", devices}});
        } else if (type == "start") {
            if (const char* error = env("FAKE_VIDEO_OUT_START_ERROR")) {
                send_json(Json{{"type", "error"}, {"message", error}});
                continue;
            }
            Json chosen = modes()[0];
            for (const auto& m : modes())
                if (m["id"] == message.value("mode", "")) chosen = m;
            tick_period = chosen["fps_den"].get<double>() / chosen["fps_num"].get<double>();
            send_json(Json{{"type", "started"}, {"mode", chosen}, {"bgra", env_or("FAKE_VIDEO_OUT_BGRA", "") == "1"}});
            ticking = true;
        } else if (type == "stop") {
            ticking = false;
            send_json(Json{{"type", "stopped"}});
        }
    }
    ticking = false;
    log_line("eof");
    if (hang == "ignore_eof") sleep_forever();
    return 0;
}
