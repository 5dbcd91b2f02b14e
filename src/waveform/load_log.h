#pragma once
// One rule for logging a waveform that could not be loaded: a cache file that is not there yet
// is routine (INFO, kept out of crash reports); anything else is an ERROR.
#include <cstddef>
#include <string_view>

#include "waveform/peak_file.h"

namespace nv::waveform {

inline constexpr const char* kRoutineLogTarget = "nembra::sentry_ignore";
inline constexpr const char* kAppLogTarget = "NembraViewer3";

// Logs "<message>: <error text>", limited for each deck (0-based) on its own: one deck failing
// every load must not hide another deck's first failure.
void log_load_failure(std::string_view message, const LoadError& error, std::size_t deck);

}  // namespace nv::waveform
