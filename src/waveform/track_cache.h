#pragma once
// Decoded tracks shared by every bank that loads the same file: the same path, size and
// modification time give the same immutable track while any renderer still holds it.
#include <expected>
#include <filesystem>
#include <memory>

#include "waveform/geometry.h"

namespace nv::waveform {

// Reads (capped at kMaxPeakFileBytes), checks and builds the track. A missing file is NotFound.
std::expected<std::shared_ptr<const PeakTrack>, LoadError> load_shared_track(const std::filesystem::path& file);

}  // namespace nv::waveform
