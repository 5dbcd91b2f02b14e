#pragma once
// One rule for logging a waveform that could not be loaded: a cache file that is not there yet
// is routine (INFO, kept out of crash reports); anything else is an ERROR.
#include <string_view>

#include "waveform/peak_file.h"

namespace nv::waveform {

inline constexpr const char* kRoutineLogTarget = "nembra::sentry_ignore";
inline constexpr const char* kAppLogTarget = "NembraViewer3";

// Logs "<message>: <error text>".
void log_load_failure(std::string_view message, const LoadError& error);

}  // namespace nv::waveform
