// The full layout's texts: where each area goes and what it says, and pixel probes of frames drawn
// with fixture decks; the frames are also written as PNG files into the build's artefacts folder.
#include "waveform/ndi/layout_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "frame_fixture.h"
#include "testsupport/temp_dir.h"
#include "waveform/ndi/sender_thread.h"
#include "web/log_capture.h"

namespace nv::waveform::ndi {
namespace {

// The fixture decks with titles, artists, times, tempos and states.
struct Frame : test::Frame {
    Frame(std::uint32_t w, std::uint32_t h, std::uint32_t decks, bool full) : test::Frame(w, h, decks, full) {
        const char* titles[] = {"Midnight Drive (Extended Mix)",
                                "Glass Harbour",
                                "Ünïcödé Títle",
                                "Northbound",
                                "Sixth Sense",
                                "Last Call"};
        for (std::size_t i = 0; i < kDecks; ++i) {
            auto& o = r->deck_overlay[i];
            o.title = titles[i];
            o.artist = "Artist " + std::to_string(i + 1);
            o.time_text = "00:00:0" + std::to_string(i) + ":12";
            o.secondary_time_text = i % 2 == 0 ? "00:03:4" + std::to_string(i) + ":00" : "";
            o.bpm = 120.0f + static_cast<float>(i) * 2.5f;
            o.state = static_cast<std::uint8_t>(i % 5);
        }
        r->deck_overlay[0].is_live = true;
    }
    // Pixels of the box that differ from `background`, and the brightest red among them.
    std::pair<int, int> ink(float left, float top, float width, float height, std::array<int, 4> background) const {
        int count = 0, brightest = 0;
        for (int y = static_cast<int>(top); y < static_cast<int>(std::ceil(top + height)); ++y)
            for (int x = static_cast<int>(left); x < static_cast<int>(std::ceil(left + width)); ++x)
                if (px(x, y) != background) {
                    ++count;
                    brightest = std::max(brightest, px(x, y)[0]);
                }
        return {count, brightest};
    }
    std::vector<std::uint8_t> crop(const TextArea& a) const {
        std::vector<std::uint8_t> out;
        for (int y = static_cast<int>(a.top); y < static_cast<int>(std::ceil(a.top + a.height)); ++y)
            for (int x = static_cast<int>(a.left); x < static_cast<int>(std::ceil(a.left + a.width)); ++x)
                for (int v : px(x, y)) out.push_back(static_cast<std::uint8_t>(v));
        return out;
    }
    const TextArea& area(std::size_t deck, TextRole role) const {
        for (const auto& a : r->text->areas().view())
            if (a.key >> 24 == deck && a.role == role) return a;
        throw std::runtime_error("no such area");
    }
};

const TextArea* find(const TextAreas& areas, std::size_t deck, TextRole role) {
    for (const auto& a : areas.view())
        if (a.key >> 24 == deck && a.role == role) return &a;
    return nullptr;
}

TEST(NdiLayoutText, AreasOfA1080FourDeckFrame) {
    Frame f(1920, 1080, 4, true);
    TextAreas areas;
    build_text_areas(*f.r, areas);
    ASSERT_EQ(areas.count, 4u * 5u);  // no waveforms: no cue labels
    const auto m = layout_metrics(1920, 1080, 4);
    const float y0 = 270 + 13.5f;  // deck 2

    const auto* tempo = find(areas, 1, TextRole::Tempo);
    ASSERT_TRUE(tempo);
    EXPECT_EQ(tempo->text, "122.50");
    EXPECT_FLOAT_EQ(tempo->left, m.x_r + 0.12f * m.content_width);
    EXPECT_FLOAT_EQ(tempo->top, y0 + 33);
    EXPECT_FLOAT_EQ(tempo->width, 0.09f * m.content_width);
    EXPECT_EQ(tempo->style, (TextStyle{FontFamily::SansSerif, 20, TextAlign::Left}));

    const auto* time = find(areas, 1, TextRole::Time);
    EXPECT_EQ(time->text, "00:00:01:12");
    EXPECT_EQ(time->style, (TextStyle{FontFamily::SevenSegment, 26, TextAlign::Right}));
    EXPECT_FLOAT_EQ(time->left, m.x_text);
    EXPECT_FLOAT_EQ(time->width, m.text_width);
    EXPECT_EQ(time->colour.r, 210);

    // Seven title lines fit: "Track:" and "Artist:" texts of their own.
    const auto* title = find(areas, 1, TextRole::Title);
    const auto* artist = find(areas, 1, TextRole::Artist);
    EXPECT_EQ(title->text, "Track:\nGlass Harbour");
    EXPECT_FLOAT_EQ(title->top, y0 + 70);
    EXPECT_FLOAT_EQ(title->height, 5 * 17.25f + 2);
    EXPECT_EQ(artist->text, "Artist:\nArtist 2");
    EXPECT_FLOAT_EQ(artist->top, y0 + 243 - 76.5f);
    EXPECT_FLOAT_EQ(artist->height, 36.5f);
    EXPECT_EQ(title->colour.r, 230);

    const auto* second = find(areas, 1, TextRole::SecondaryTime);
    EXPECT_EQ(second->text, "");  // an empty second time still has its area
    EXPECT_FLOAT_EQ(second->top, y0 + 243 - 34);
    EXPECT_EQ(second->style, (TextStyle{FontFamily::SevenSegment, 20, TextAlign::Right}));
}

TEST(NdiLayoutText, TitleAndArtistShareAreasThatHoldFewerThanFourLines) {
    struct Case {
        std::uint32_t height, decks;
        const char *title, *artist, *want;
        float area_height;
    };
    const Case cases[] = {
        {720, 6, "T", "A", "T \u2014 A", 17.25f + 2},  // one line: spaced em dash
        {1000, 6, "T", "A", "T\nA", 2 * 17.25f + 2},   // panel 150: two lines
        {720, 6, "", "A", "A", 17.25f + 2},
        {720, 6, "T", "", "T", 17.25f + 2},
        {720, 6, "", "", "", 17.25f + 2},
    };
    for (const auto& c : cases) {
        Frame f(1280, c.height, c.decks, true);
        f.r->deck_overlay[0].title = c.title;
        f.r->deck_overlay[0].artist = c.artist;
        TextAreas areas;
        build_text_areas(*f.r, areas);
        EXPECT_EQ(areas.count, c.decks * 4u) << c.want;
        const auto* t = find(areas, 0, TextRole::Title);
        EXPECT_EQ(t->text, c.want);
        EXPECT_FLOAT_EQ(t->height, c.area_height) << c.want;
        EXPECT_FALSE(find(areas, 0, TextRole::Artist));
    }
}

TEST(NdiLayoutText, TempoHasTwoDecimalsAndNonFiniteShowsZero) {
    const std::pair<float, const char*> cases[] = {{128.5f, "128.50"},
                                                   {0.0f, "0.00"},
                                                   {99.999f, "100.00"},
                                                   {std::numeric_limits<float>::quiet_NaN(), "0.00"},
                                                   {std::numeric_limits<float>::infinity(), "0.00"},
                                                   {-std::numeric_limits<float>::infinity(), "0.00"}};
    for (const auto& [bpm, want] : cases) {
        std::string s;
        append_tempo(s, bpm);
        EXPECT_EQ(s, want);
    }
}

TEST(NdiLayoutText, CueLabelsTakeTheFirst24Characters) {
    const auto m = layout_metrics(1920, 1080, 1);
    // 30 characters, some of two bytes: cut after the 24th character, never inside one.
    const std::string name =
        "\xc3\xa9\xc3\xa9\xc3\xa9"
        "abcdefghijklmnopqrstuvwxyz0";
    auto box = cue_label_box(m, 500, name);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text,
              "\xc3\xa9\xc3\xa9\xc3\xa9"
              "abcdefghijklmnopqrstu");
    EXPECT_FLOAT_EQ(box->width, 24 * 6.3f + 8);
    EXPECT_FLOAT_EQ(box->left, 500);
    EXPECT_FLOAT_EQ(cue_label_box(m, m.margin - 150, "Intro")->left, m.margin);  // pinned to the panel
    EXPECT_FALSE(cue_label_box(m, m.margin - 201, "Intro"));
    EXPECT_FLOAT_EQ(cue_label_box(m, m.x_r - 1, "Intro")->left, m.x_r - (5 * 6.3f + 8));
    EXPECT_FALSE(cue_label_box(m, m.x_r + 1, "Intro"));
    EXPECT_FALSE(cue_label_box(m, 500, ""));  // a nameless cue has its line only
    EXPECT_FALSE(cue_label_box(m, std::numeric_limits<float>::quiet_NaN(), "Intro"));
}

TEST(NdiLayoutText, FullFrameDrawsEachTextInItsArea) {
    Frame f(1920, 1080, 4, true);
    f.load_all();
    f.render();
    f.save("ndi_text_full_1080_4.png");
    const std::array<int, 4> panel{50, 50, 50, 255}, live{60, 95, 60, 255};

    // Title, artist and tempo lines of deck 2 carry light ink on the grey info panel.
    for (TextRole role : {TextRole::Title, TextRole::Artist, TextRole::Tempo}) {
        const auto& a = f.area(1, role);
        const auto [count, brightest] = f.ink(a.left, a.top, a.width, a.height, panel);
        EXPECT_GT(count, 80) << a.text;
        EXPECT_GE(brightest, 200) << a.text;
    }
    // The time is right-aligned: between the status boxes and the tempo its area stays empty.
    const auto& time = f.area(0, TextRole::Time);
    const float tempo_left = f.area(0, TextRole::Tempo).left;
    EXPECT_EQ(f.ink(time.left + 130, time.top, tempo_left - time.left - 130, time.height, live).first, 0);
    const auto [count, brightest] =
        f.ink(time.left + time.width * 0.6f, time.top, time.width * 0.4f, time.height, live);
    EXPECT_GT(count, 100);
    EXPECT_GE(brightest, 200);

    // The hot cue's label: dark text on the green box, only its first 24 characters.
    const auto& label = f.area(0, TextRole::CueLabel);
    EXPECT_EQ(label.text, "Drop the bass and more t");
    int dark = 0;
    for (int y = static_cast<int>(label.top); y < static_cast<int>(label.top + label.height); ++y)
        for (int x = static_cast<int>(label.left); x < static_cast<int>(label.left + label.width); ++x)
            if (f.px(x, y)[1] < 100) ++dark;
    EXPECT_GT(dark, 40);
}

TEST(NdiLayoutText, TextFollowsTheDeckAndIsCutWhereThePartsSay) {
    Frame f(1280, 720, 6, true);
    f.load_all();
    f.render();
    f.save("ndi_text_full_720_6.png");
    const auto tempo_at = [&](float bpm) {
        f.r->deck_overlay[2].bpm = bpm;
        f.render();
        return f.crop(f.area(2, TextRole::Tempo));
    };
    const auto t120 = tempo_at(120.0f), t128 = tempo_at(128.0f);
    EXPECT_NE(t120, t128);
    EXPECT_EQ(tempo_at(std::numeric_limits<float>::quiet_NaN()), tempo_at(0.0f));
    EXPECT_EQ(tempo_at(120.0f), t120);  // the cached layout draws the same

    // One title line: "title — artist".
    EXPECT_EQ(f.area(3, TextRole::Title).text, "Northbound \u2014 Artist 4");

    // A 30-character cue name draws exactly as its first 24 characters.
    Frame cut(1280, 720, 6, true), full(1280, 720, 6, true);
    cut.load_all("ABCDEFGHIJKLMNOPQRSTUVWX");
    full.load_all("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    cut.render();
    full.render();
    EXPECT_EQ(full.area(0, TextRole::CueLabel).text, "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(cut.rgba, full.rgba);
}

TEST(NdiLayoutText, PlainLayoutHasNoText) {
    Frame with(640, 360, 4, false), without(640, 360, 4, false);
    with.load_all();
    without.load_all();
    for (auto& o : without.r->deck_overlay) o = {};
    with.render();
    without.render();
    with.save("ndi_text_plain_4.png");
    EXPECT_EQ(with.rgba, without.rgba);
    EXPECT_FALSE(with.r->text);
}

TEST(NdiLayoutText, WithoutFontsTheFramesGoOnWithoutTextAndSayWhyOnce) {
    nv::test::TempDir dir;
    std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    const char* previous = std::getenv("FONTCONFIG_FILE");
    const std::string kept = previous ? previous : "";
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    web::test::LogCapture log;
    Frame f(1280, 720, 6, true);
    f.render();
    f.render();
    if (previous)
        setenv("FONTCONFIG_FILE", kept.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    EXPECT_EQ(log.count_containing("ERROR NembraViewer3::waveform_ndi: NDI text prepare failed: "), 1u);
    // The title's place shows the bare info panel.
    const auto m = layout_metrics(1280, 720, 6);
    const float y0 = 120 + 6;
    EXPECT_EQ(f.ink(m.x_text, y0 + 70, m.text_width, 19.25f, {50, 50, 50, 255}).first, 0);
}

}  // namespace
}  // namespace nv::waveform::ndi
