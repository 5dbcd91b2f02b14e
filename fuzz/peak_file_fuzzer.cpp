// libFuzzer target for the peak cache file reader: any bytes, as a peer might leave them in the
// cache folder. Files that pass the checks are built into a track and painted as an overview.
#include <cstddef>
#include <cstdint>
#include <span>

#include "waveform/geometry.h"
#include "waveform/overview.h"
#include "waveform/peak_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = nv::waveform::parse_peak_file(std::span<const std::uint8_t>(data, size));
    if (!parsed) return 0;
    const auto track = nv::waveform::build_track(std::move(*parsed), size);
    (void)nv::waveform::paint_overview(track, 64, 16);
    return 0;
}
