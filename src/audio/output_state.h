#pragma once
// What the audio callback reads live (the values Apply sets) and what it reports back (the status of
// LTC A and B for the "ltc-log" thread). All atomics: the callback never takes a lock.
#include <atomic>
#include <cstdint>

#include "audio/ltc_generator.h"

namespace nv::audio {

struct LiveParams {
    std::atomic<bool> ltc_on{false};
    std::atomic<bool> metronome_on{false};
    std::atomic<float> ltc_gain{1.0f};
    std::atomic<float> metronome_gain{1.0f};
    std::atomic<std::int32_t> metronome_offset{0};  // samples
    std::atomic<std::uint32_t> ltc_mask{0xFFFFFFFFu};
    std::atomic<std::uint32_t> ltc_b_mask{0};
    std::atomic<std::uint32_t> metronome_mask{0xFFFFFFFFu};
};

struct LtcReport {
    std::atomic<LtcStatus> status{LtcStatus::Off};
    std::atomic<std::uint32_t> packed{0};  // hours << 24 | minutes << 16 | seconds << 8 | frames
};

struct OutputState {
    LiveParams params;
    LtcReport ltc_a;
    LtcReport ltc_b;
};

std::uint32_t pack_fields(const settings::TimecodeFields& f);
settings::TimecodeFields unpack_fields(std::uint32_t packed);

}  // namespace nv::audio
