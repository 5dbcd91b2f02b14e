#include "settings/timecode_text.h"

#include <gtest/gtest.h>

#include <cmath>

using nv::settings::format_timecode;
using nv::settings::parse_timecode_text;

TEST(TimecodeText, FormatTable) {
    struct Case { double seconds, fps; const char* text; };
    const Case cases[] = {
        {3725.5, 25, "01:02:05:13"},   {0, 25, "00:00:00:00"},       {-4, 30, "00:00:00:00"},
        {std::nan(""), 24, "00:00:00:00"}, {360000, 25, "100:00:00:00"}, {1e12, 30, "39768:12:56:15"},
        // 29.97 uses drop-frame labels: minute 1 starts at ;02, minute 10 at ;00.
        {59.5, 29.97, "00:00:59:13"},  {60.0, 29.97, "00:00:59:28"},   {1800 / 29.97, 29.97, "00:01:00:02"},
        {600.0, 29.97, "00:10:00:00"},
        {3600.0, 29.97, "01:00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_timecode(c.seconds, c.fps), c.text) << c.seconds << " @ " << c.fps;
}

TEST(TimecodeText, DropFrameLabelsAt2997) {
    // Every output (text, LTC, MTC, Art-Net) takes its 29.97 labels from frames_to_fields: pin them here.
    struct Case {
        double seconds;
        std::uint32_t frames;
        nv::settings::TimecodeFields fields;
        const char* text;
    };
    const Case cases[] = {
        {10.0, 300, {0, 0, 10, 0}, "00:00:10:00"},
        {59.99, 1798, {0, 0, 59, 28}, "00:00:59:28"},
        {60.5, 1813, {0, 1, 0, 15}, "00:01:00:15"},  // labels ;00 and ;01 of minute 1 are skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(nv::settings::total_frames(c.seconds, 29.97), c.frames);
        EXPECT_EQ(nv::settings::frames_to_fields(c.frames, 29.97), c.fields);
        EXPECT_EQ(nv::settings::fields_to_frames(c.fields, 29.97), c.frames);
        EXPECT_EQ(format_timecode(c.seconds, 29.97), c.text);
    }
}

TEST(TimecodeText, ParseTable) {
    EXPECT_DOUBLE_EQ(*parse_timecode_text("01:02:05:13", 25), 93138.0 / 25);
    EXPECT_DOUBLE_EQ(*parse_timecode_text("1:2:3:4", 30), 111694.0 / 30);
    EXPECT_DOUBLE_EQ(*parse_timecode_text("00:75:00:00", 25), 4500.0);
    EXPECT_DOUBLE_EQ(*parse_timecode_text("+01:00:00:00", 24), 3600.0);
    EXPECT_DOUBLE_EQ(*parse_timecode_text("01:00:00:00", 29.97), 107892.0 / 29.97);
    // Hours far beyond 32 bits of frames are computed, not wrapped.
    EXPECT_DOUBLE_EQ(*parse_timecode_text("50000:00:00:00", 30), 50000.0 * 3600);
    for (const char* bad : {"01:02:03", "01:02:03:04:05", "01: 02:03:04", "-1:00:00:00", "01::03:04", "", "a:b:c:d",
                            "01:02:03:4294967296", "++1:00:00:00"})
        EXPECT_FALSE(parse_timecode_text(bad, 25)) << bad;
}

TEST(TimecodeText, FormatAndParseAreInversesAtEveryRate) {
    for (double fps : {24.0, 25.0, 29.97, 30.0}) {
        for (std::uint32_t frame = 0; frame < 200000; frame += 7) {
            const double t = frame / fps;
            const auto text = format_timecode(t, fps);
            const auto back = parse_timecode_text(text, fps);
            ASSERT_TRUE(back) << text;
            ASSERT_NEAR(*back, t, 1e-9) << text << " @ " << fps;
            ASSERT_EQ(format_timecode(*back, fps), text);
        }
    }
}
