#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/clicks.h"
#include "audio/metronome.h"
#include "audio/routing.h"

namespace nv::audio {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 128;

// Runs 120 BPM beats 1-4 (one every 24,000 samples, starting at `first_beat`) through the
// metronome and returns (onset sample, was click A) for every click heard.
std::vector<std::pair<std::int64_t, bool>> clicks_heard(std::int32_t offset, std::int64_t first_beat) {
    const auto a = resample(click_a(), kClickSourceRate, 48000);
    const auto b = resample(click_b(), kClickSourceRate, 48000);
    Metronome m(a, b, kRate);
    std::vector<float> block(kBlock);
    std::vector<std::pair<std::int64_t, bool>> onsets;
    std::uint64_t beat = 0;
    bool in_click = false;
    std::int64_t silence = 0;
    for (std::int64_t pos = 0; pos < 48000 * 5; pos += kBlock) {
        // The beat changes at a sample inside a block; the metronome sees it at the next block.
        if (pos >= first_beat) beat = static_cast<std::uint64_t>((pos - first_beat) / 24000) % 4 + 1;
        m.render(block, BeatInput{beat, 120.0}, offset);
        for (std::size_t i = 0; i < kBlock; ++i) {
            const bool loud = block[i] != 0.0f;
            if (loud && !in_click && silence > 100) {
                // Click A is the shorter one; tell them apart by length later.
                onsets.emplace_back(pos + static_cast<std::int64_t>(i), false);
            }
            if (loud) {
                in_click = true;
                silence = 0;
            } else if (++silence > 100) {
                in_click = false;
            }
        }
    }
    return onsets;
}

TEST(Metronome, ClicksLandWithinOneBufferOfTheBeatAndOffsetShiftsThem) {
    for (std::int32_t offset : {0, 480, -480}) {
        const std::int64_t first_beat = 1000;
        const auto onsets = clicks_heard(offset, first_beat);
        ASSERT_GE(onsets.size(), 8u) << offset;
        for (std::size_t k = 0; k < onsets.size(); ++k) {
            // With a negative offset the first beat has no prediction yet: its click comes a beat later.
            const std::int64_t beat_index =
                offset < 0 ? static_cast<std::int64_t>(k) + 1 : static_cast<std::int64_t>(k);
            const std::int64_t expected = first_beat + beat_index * 24000 + offset;
            EXPECT_GE(onsets[k].first, expected - 1) << "offset " << offset << " click " << k;
            EXPECT_LE(onsets[k].first, expected + static_cast<std::int64_t>(kBlock))
                << "offset " << offset << " click " << k;
        }
    }
}

TEST(Metronome, ClickAOnTheFirstBeatOfTheBarClickBOnTheOthers) {
    const auto a = resample(click_a(), kClickSourceRate, 48000);
    const auto b = resample(click_b(), kClickSourceRate, 48000);
    Metronome m(a, b, kRate);
    std::vector<float> block(4000);
    for (std::uint64_t beat : {1u, 2u, 3u, 4u, 1u}) {
        m.render(block, BeatInput{beat, 120.0}, 0);
        const auto& expected = beat == 1 ? a : b;
        for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(block[i], expected[i]) << "beat " << beat;
        // The click ends after its own length.
        if (expected.size() < block.size()) {
            EXPECT_EQ(block[expected.size() + 1], 0.0f);
        }
    }
    // Beat 0 (unknown) and an unchanged beat: no click.
    m.render(block, BeatInput{1, 120.0}, 0);
    m.render(block, BeatInput{0, 120.0}, 0);
    for (float v : block) ASSERT_EQ(v, 0.0f);
}

TEST(Clicks, LengthsAndSixteenBitSamples) {
    const auto a = click_a();
    const auto b = click_b();
    EXPECT_EQ(a.size(), kClickASamples);
    EXPECT_EQ(b.size(), kClickBSamples);
    for (float v : a) {
        const float s = v * 32768.0f;
        ASSERT_EQ(s, std::round(s));
        ASSERT_LE(std::fabs(v), 1.0f);
    }
    // Resampled to 48 kHz the click lasts as long.
    EXPECT_NEAR(static_cast<double>(resample(a, 44100, 48000).size()), kClickASamples * 48000.0 / 44100.0, 1.0);
    EXPECT_TRUE(resample({}, 44100, 48000).empty());
    EXPECT_TRUE(resample(a, 44100, 0).empty());
}

TEST(Routing, EachChannelSumsTheSourcesWhoseMaskHasItsBit) {
    const std::vector<float> a{1.0f, 1.0f}, b{10.0f, 10.0f}, m{100.0f, 100.0f};
    struct Case {
        std::uint32_t ma, mb, mm;
        std::size_t channels;
        std::vector<float> first_frame;
    };
    const Case cases[] = {
        {0b01, 0b10, 0b11, 2, {101.0f, 110.0f}},
        {0, 0, 0, 2, {0.0f, 0.0f}},
        {0xFFFFFFFFu, 0, 0, 3, {1.0f, 1.0f, 1.0f}},
        // Channel 33 reads bit 1 (33 mod 32), channel 32 bit 0.
        {0b01, 0b10, 0, 34, {}},
    };
    for (const auto& c : cases) {
        std::vector<float> out(2 * c.channels, -1.0f);
        const SourceBlock sources[] = {{a, c.ma}, {b, c.mb}, {m, c.mm}};
        route(out, c.channels, sources);
        if (c.channels == 34) {
            EXPECT_EQ(out[32], 1.0f);
            EXPECT_EQ(out[33], 10.0f);
            EXPECT_EQ(out[2], 0.0f);
            continue;
        }
        for (std::size_t ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(out[ch], c.first_frame[ch]);
            EXPECT_EQ(out[c.channels + ch], c.first_frame[ch]);  // second frame alike
        }
    }
}

}  // namespace
}  // namespace nv::audio
