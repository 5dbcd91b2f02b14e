#include "waveform/load_log.h"

#include <string>

#include "core/log.h"

namespace nv::waveform {

void log_load_failure(std::string_view message, const LoadError& error) {
    std::string line = std::string(message) + ": " + error.text;
    if (error.kind == ErrorKind::NotFound)
        log::write(log::Level::Info, kRoutineLogTarget, std::move(line));
    else
        log::write(log::Level::Error, kAppLogTarget, std::move(line));
}

}  // namespace nv::waveform
