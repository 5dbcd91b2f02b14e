#include "waveform/load_log.h"

#include <string>

#include "core/log.h"

namespace nv::waveform {

void log_load_failure(std::string_view message, const LoadError& error, std::size_t deck) {
    std::string line = std::string(message) + ": " + error.text;
    const auto subject = log::Subject::id(deck);
    if (error.kind == ErrorKind::NotFound)
        log::write(log::Level::Info, kRoutineLogTarget, subject, std::move(line));
    else
        log::write(log::Level::Error, kAppLogTarget, subject, std::move(line));
}

}  // namespace nv::waveform
