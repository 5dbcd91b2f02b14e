#pragma once
// Channel routing: output channel c carries the sum of the sources whose mask has bit (c mod 32).
#include <cstddef>
#include <cstdint>
#include <span>

namespace nv::audio {

struct SourceBlock {
    std::span<const float> samples;  // one per frame
    std::uint32_t mask = 0;
};

// `out` is interleaved with `channels` channels and holds samples.size() frames of each source.
void route(std::span<float> out, std::size_t channels, std::span<const SourceBlock> sources);

}  // namespace nv::audio
