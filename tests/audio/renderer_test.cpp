#include "audio/renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/clicks.h"

namespace nv::audio {
namespace {

// LTC A follows the live clock only while its live deck is one of the six decks; LTC B only while
// its deck is valid. Each block reads the deck record and the live clock once.
TEST(Renderer, LtcSourcesFollowTheDeckRecord) {
    struct Case {
        std::uint8_t live_deck;
        bool timecode_b_valid;
        LtcStatus a, b;
    };
    const Case cases[] = {
        {0, false, LtcStatus::Silent, LtcStatus::Silent},   {1, true, LtcStatus::Sending, LtcStatus::Sending},
        {6, false, LtcStatus::Sending, LtcStatus::Silent},  {7, true, LtcStatus::Silent, LtcStatus::Sending},
        {255, false, LtcStatus::Silent, LtcStatus::Silent},
    };
    const auto a = click_a();
    const auto b = click_b();
    for (const auto& c : cases) {
        auto state = std::make_shared<OutputState>();
        state->params.ltc_on = true;
        auto clock = std::make_shared<core::Seqlock<msg::AudioClock>>();
        auto live = std::make_shared<core::Seqlock<msg::ClockLine>>();
        Renderer renderer(state, clock, live, 48000.0, 25.0, 256, 0.0, a, b);
        std::vector<float> out(256 * 2);
        const std::int64_t now = 5'000'000'000;
        live->store(msg::ClockLine{.anchor_ns = now,
                                   .anchor_position = 10.0,
                                   .slew_end_ns = now,
                                   .rate = 1.0,
                                   .hold_ns = now + 1'000'000'000,
                                   .frame_rate = 25.0,
                                   .epoch = 1,
                                   .live_deck = c.live_deck,
                                   .running = true});
        // Two different times in a row show a moving source.
        for (double t : {10.0, 10.005, 10.01}) {
            clock->store(msg::AudioClock{.timecode_b_time = t + 60.0, .timecode_b_valid = c.timecode_b_valid});
            renderer.render(out.data(), 256, 2, now + std::llround((t - 10.0) * 1e9));
        }
        EXPECT_EQ(state->ltc_a.status.load(), c.a) << int(c.live_deck);
        EXPECT_EQ(state->ltc_b.status.load(), c.b) << int(c.live_deck);
    }
}

}  // namespace
}  // namespace nv::audio
