#include "project/title_match.h"

#include <gtest/gtest.h>

using namespace nv::project;

TEST(TitleMatch, Normalize) {
    EXPECT_EQ(normalize_title("Something (Extended Mix)"), "somethingextendedmix");
    EXPECT_EQ(normalize_title("!?-- ..."), "");
    EXPECT_EQ(normalize_title("Ärger \u00DF 4\u00BD \u2163"), "ärgerß4½ⅳ");  // Alphabetic, No, Nl
    EXPECT_EQ(normalize_title("\u0130stanbul"), "i\u0307stanbul");           // full mapping: two characters
    EXPECT_EQ(normalize_title("\u03A3\u039F\u03A3"), "σοσ");                 // no final-sigma context
    EXPECT_EQ(normalize_title("caf\xC3"), "caf");                            // broken UTF-8 dropped
    EXPECT_EQ(normalize_title("\u0661\u0662 \u65E5\u672C"), "\u0661\u0662\u65E5\u672C");
}

TEST(TitleMatch, Levenshtein) {
    EXPECT_EQ(levenshtein(U"", U"abc"), 3u);
    EXPECT_EQ(levenshtein(U"abc", U""), 3u);
    EXPECT_EQ(levenshtein(U"kitten", U"sitting"), 3u);
    EXPECT_EQ(levenshtein(U"flaw", U"lawn"), 2u);
    EXPECT_EQ(levenshtein(U"ß", U"ss"), 2u);  // counted in characters, not bytes
}

TEST(TitleMatch, MatchAndSimilarityTable) {
    struct Case {
        const char* a;
        const char* b;
        double threshold;
        bool match;
        double similarity;
    };
    const Case cases[] = {
        {"", "", 0.8, true, 1.0},
        {"", "x", 0.0, false, 0.0},
        {"x", "", 0.0, false, 0.0},
        {"...", "!!", 0.8, true, 1.0},  // punctuation only: both empty
        {"Something (Extended Mix)", "something!", 1.0, true, 1.0},
        {"Something (Extended Mix)", "something!", 5.0, true, 1.0},
        {"Hello World", "hello wrld", 0.8, true, 0.9},
        {"Hello World", "hello wrld", 0.9, true, 0.9},
        {"Hello World", "hello wrld", 0.95, false, 0.9},
        {"abc", "xyz", 0.0, true, 0.0},
        {"abcd", "abce", 1.01, false, 0.75},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titles_match(c.a, c.b, c.threshold), c.match) << c.a << " / " << c.b << " @ " << c.threshold;
        EXPECT_EQ(titles_match(c.b, c.a, c.threshold), c.match) << "symmetry " << c.a << " / " << c.b;
        EXPECT_NEAR(title_similarity(c.a, c.b), c.similarity, 1e-12) << c.a << " / " << c.b;
    }
}

TEST(TitleMatch, SingleAndDoublePrecisionThreshold) {
    // Five characters each, distance 1: similarity exactly 1 - 1/5.
    EXPECT_TRUE(titles_match("abcde", "abcdx", 0.8));
    EXPECT_FALSE(titles_match("abcde", "abcdx", static_cast<double>(0.8f)));
}

TEST(TitleMatch, BandedMatchAgreesWithFullDistance) {
    // titles_match stops early on a band of the distance table; it must agree with the full table.
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    const double thresholds[] = {-1, 0, 0.3, 0.5, 0.7, 0.75, 0.8, static_cast<double>(0.8f), 0.9, 1, 1.1};
    for (int round = 0; round < 3000; ++round) {
        std::u32string a, b;
        const auto la = next() % 12 + 1, lb = next() % 12 + 1;
        for (unsigned i = 0; i < la; ++i) a.push_back(U'a' + next() % 3);
        for (unsigned i = 0; i < lb; ++i) b.push_back(U'a' + next() % 3);
        const bool contained = a.find(b) != std::u32string::npos || b.find(a) != std::u32string::npos;
        const double m = static_cast<double>(std::max(a.size(), b.size()));
        const double similarity = 1.0 - static_cast<double>(levenshtein(a, b)) / m;
        for (double t : thresholds)
            ASSERT_EQ(normalized_titles_match(a, b, t), contained || similarity >= t)
                << std::string(a.begin(), a.end()) << " / " << std::string(b.begin(), b.end()) << " @ " << t;
    }
}
