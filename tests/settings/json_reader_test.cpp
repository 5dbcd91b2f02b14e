#include "settings/json_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/temp_dir.h"

using nv::settings::JsonValue;
using nv::settings::parse_json;

TEST(JsonReader, AcceptsStrictJsonOnly) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"a": [1, -0, 0.5e-3, 1E+2, true, false, null, "\u00e9\ud83c\udfa7\n\"\\/"]})", true},
        {" \t\r\n[] \n", true},
        {"1e-400", true},  // underflows to zero
        {"01", false},
        {"1.", false},
        {"+1", false},
        {".5", false},
        {"-", false},
        {"1e", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"{a: 1}", false},
        {"'x'", false},
        {"tru", false},
        {"\"\\ud800\"", false},
        {"\"\\udc00x\"", false},
        {"\"\\x\"", false},
        {"\"a\tb\"", false},
        {"\"\xC3\x28\"", false},
        {"\"\xED\xA0\x80\"", false},
        {"\"\xC0\xAF\"", false},
        {"\"unterminated", false},
        {"", false},
        {"[] []", false},
        {"{\"k\": 1, \"k\": 2}", false},
        {std::string(128, '[') + std::string(128, ']'), true},
        {std::string(129, '[') + std::string(129, ']'), false},
        {std::string(100000, '['), false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_json(c.text).has_value(), c.ok) << c.text.substr(0, 60);

    auto v = parse_json(R"({"s": "\u00e9\ud83c\udfa7"})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("s")->text, "é🎧");
}

// The array itself is one of the values.
std::string zeros(std::size_t values) {
    std::string text = "[0";
    for (std::size_t i = 2; i < values; ++i) text += ",0";
    return text + "]";
}

TEST(JsonReader, ADocumentOfTooManyValuesIsRefusedWhereTheBudgetRunsOut) {
    using nv::settings::kMaxJsonValues;
    EXPECT_TRUE(parse_json(zeros(kMaxJsonValues)));
    auto over = parse_json(zeros(kMaxJsonValues + 1));
    ASSERT_FALSE(over);
    // The last zero is the value past the budget.
    EXPECT_EQ(over.error().text(), "more than 100000 values at line 1 column " + std::to_string(2 * kMaxJsonValues));
    // Members count by their values, nested ones too.
    std::string members = "{";
    for (std::size_t i = 0; i < kMaxJsonValues / 2; ++i) members += "\"" + std::to_string(i) + "\":[0],";
    members += "\"last\":[]}";
    EXPECT_FALSE(parse_json(members));
}

TEST(JsonReader, PositionsCountLinesAndCharacters) {
    auto e = parse_json("{\n  \"é\": 1,\n  \"é\": 2\n}");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().text(), "duplicate field `é` at line 3 column 3");
    auto v = parse_json("[\n\"é\", 7]");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->items[1].pos.line, 2u);
    EXPECT_EQ(v->items[1].pos.column, 6u);
}

TEST(JsonReader, EveryPrefixAndByteFlipOfTheSettingsFileIsHandled) {
    const char* src = std::getenv("NV_SOURCE_DIR");
    std::string text = nv::test::read_file(std::string(src ? src : ".") + "/tests/fixtures/settings/settings_new.json");
    ASSERT_FALSE(text.empty());
    for (std::size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(parse_json(text.substr(0, n))) << n;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        std::string flipped = text;
        flipped[i] = static_cast<char>(flipped[i] ^ 0xA5);
        (void)parse_json(flipped);  // must not crash; most are errors
    }
    EXPECT_TRUE(parse_json(text));
}
