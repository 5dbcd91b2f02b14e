// A stand-in NDI runtime for tests: exports the five entry points the sender uses and writes
// one line per call to $FAKE_NDI_LOG. Frames are logged with their fields, a checksum of the
// pixels and the arrival time; $FAKE_NDI_DUMP names a folder that receives frame N's bytes
// for every N listed in $FAKE_NDI_DUMP_FRAMES (comma-separated), and for the first frame that
// finds the file $FAKE_NDI_DUMP_REQUEST present (the file is removed once the dump is written).
// $FAKE_NDI_FAIL_INIT and $FAKE_NDI_FAIL_CREATE make those calls fail. While the file that
// $FAKE_NDI_STALL names exists, a frame's send does not return (it is logged first).
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "waveform/ndi/runtime.h"

using nv::waveform::ndi::NdiSendCreate;
using nv::waveform::ndi::NdiVideoFrame;

namespace {

std::mutex g_mutex;
int g_frames = 0;
int g_instance = 0;

void log_line(const std::string& line) {
    const char* path = std::getenv("FAKE_NDI_LOG");
    if (!path) return;
    std::lock_guard lock(g_mutex);
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

bool listed(int n) {
    const char* list = std::getenv("FAKE_NDI_DUMP_FRAMES");
    if (!list) return false;
    std::string s = std::string(",") + list + ",";
    return s.find("," + std::to_string(n) + ",") != std::string::npos;
}

std::size_t frame_bytes(const NdiVideoFrame& f) {
    const std::size_t rows = static_cast<std::size_t>(f.yres);
    const std::uint32_t uyva = 'U' | 'Y' << 8 | 'V' << 16 | static_cast<std::uint32_t>('A') << 24;
    const std::size_t plane = rows * static_cast<std::size_t>(f.line_stride_in_bytes);
    return f.fourcc == uyva ? plane + rows * static_cast<std::size_t>(f.xres) : plane;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool NDIlib_initialize() {
    log_line("initialize");
    return std::getenv("FAKE_NDI_FAIL_INIT") == nullptr;
}

__attribute__((visibility("default"))) void NDIlib_destroy() { log_line("destroy"); }

__attribute__((visibility("default"))) void* NDIlib_send_create(const NdiSendCreate* settings) {
    log_line(std::string("send_create name=") + (settings->p_ndi_name ? settings->p_ndi_name : "(null)") +
             " groups=" + (settings->p_groups ? settings->p_groups : "(null)") + " clock_video=" +
             (settings->clock_video ? "1" : "0") + " clock_audio=" + (settings->clock_audio ? "1" : "0"));
    if (std::getenv("FAKE_NDI_FAIL_CREATE")) return nullptr;
    return &g_instance;
}

__attribute__((visibility("default"))) void NDIlib_send_destroy(void*) { log_line("send_destroy"); }

__attribute__((visibility("default"))) void NDIlib_send_send_video_v2(void*, const NdiVideoFrame* f) {
    const std::size_t bytes = frame_bytes(*f);
    std::uint64_t sum = 1469598103934665603ull;  // FNV-1a
    for (std::size_t i = 0; i < bytes; ++i) sum = (sum ^ f->p_data[i]) * 1099511628211ull;
    char fourcc[5] = {};
    std::memcpy(fourcc, &f->fourcc, 4);
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    int n = 0;
    {
        std::lock_guard lock(g_mutex);
        n = g_frames++;
    }
    char line[512];
    std::snprintf(line, sizeof line,
                  "frame n=%d xres=%d yres=%d fourcc=%s rate=%d/%d aspect=%.7f format=%d timecode=%lld stride=%d "
                  "metadata=%s timestamp=%lld sum=%016llx us=%lld",
                  n, f->xres, f->yres, fourcc, f->frame_rate_n, f->frame_rate_d, f->picture_aspect_ratio,
                  f->frame_format_type, static_cast<long long>(f->timecode), f->line_stride_in_bytes,
                  f->p_metadata ? "yes" : "none", static_cast<long long>(f->timestamp),
                  static_cast<unsigned long long>(sum), static_cast<long long>(now));
    log_line(line);
    const char* dir = std::getenv("FAKE_NDI_DUMP");
    const char* request = std::getenv("FAKE_NDI_DUMP_REQUEST");
    const bool requested = request && ::access(request, F_OK) == 0;
    if (dir && (listed(n) || requested)) {
        std::string path = std::string(dir) + "/frame_" + std::to_string(n) + "_" + fourcc + ".raw";
        if (FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(f->p_data, 1, bytes, out);
            std::fclose(out);
        }
        if (requested) std::remove(request);
    }
    if (const char* stall = std::getenv("FAKE_NDI_STALL")) {
        const std::string path = stall;
        while (::access(path.c_str(), F_OK) == 0) ::usleep(5000);
    }
}

}  // extern "C"
