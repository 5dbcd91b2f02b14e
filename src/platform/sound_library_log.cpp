#include "platform/sound_library_log.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/log.h"

namespace nv::platform {

namespace {

// The line ALSA's default printer would write, without its stderr.
void to_log(const char* file, int line, const char* function, int err, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string out = fmt::format("ALSA lib {}:{}:({}) {}", file ? file : "?", line, function ? function : "?", text);
    if (err != 0) out += fmt::format(": {}", snd_strerror(err));
    log::debug(log::kApp, "{}", log::escape_control(out));
}

}  // namespace

void route_sound_library_messages_to_log() { snd_lib_error_set_handler(&to_log); }

}  // namespace nv::platform
