#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/msgpack_build.h"
#include "core/msgpack_reader.h"
#include "core/msgpack_writer.h"

namespace mp = nv::core::msgpack;
using namespace nv::test;

namespace {

std::vector<std::uint8_t> written(auto&& fill) {
    mp::Writer w;
    fill(w);
    return w.take();
}

// A small record exercising every field kind: {U8, F64, Text, Opt (f32, optional), List (f64)}.
constexpr mp::FieldSpec kProbeFields[] = {{"U8"}, {"F64"}, {"Text"}, {"Opt", false}, {"List", false}};
constexpr mp::RecordSpec kProbe{"Probe", kProbeFields};

struct Probe {
    std::uint8_t u8 = 0;
    double f64 = 0;
    std::string text;
    float opt = -1;
    std::vector<double> list;
};

std::expected<Probe, mp::Error> decode_probe(const std::vector<std::uint8_t>& bytes) {
    return mp::decode<Probe>(bytes, [](mp::Reader& r, const mp::Head& head) -> std::expected<Probe, mp::Error> {
        Probe p;
        auto e = mp::read_record(r, head, kProbe, [&](std::size_t i, mp::Reader& rr, const mp::Head& h) {
            switch (i) {
                case 0: return mp::store(p.u8, mp::read_u8(rr, h));
                case 1: return mp::store(p.f64, mp::read_f64(rr, h));
                case 2: return mp::store(p.text, mp::read_text(rr, h));
                case 3: return mp::store(p.opt, mp::read_f32(rr, h));
                default:
                    return mp::store(p.list, mp::read_list<double>(rr, h, [](mp::Reader& r2, const mp::Head& e2) {
                                         return mp::read_f64(r2, e2);
                                     }));
            }
        });
        if (!e) return std::unexpected(e.error());
        return p;
    });
}

std::string probe_error(const V& v) {
    auto r = decode_probe(mp_bytes(v));
    return r ? "accepted" : r.error().message;
}

V nested_arrays(int depth) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(depth), 0x91);
    raw.push_back(0x00);
    return Raw{raw};
}

}  // namespace

TEST(MsgpackWriter, ShortestHeadersAndFixedWidthFloats) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> got;
        const char* want;
    };
    const Case cases[] = {
        {"uint 0", written([](auto& w) { w.uint(0); }), "00"},
        {"uint 127", written([](auto& w) { w.uint(127); }), "7f"},
        {"uint 128", written([](auto& w) { w.uint(128); }), "cc80"},
        {"uint 256", written([](auto& w) { w.uint(256); }), "cd0100"},
        {"uint 65536", written([](auto& w) { w.uint(65536); }), "ce00010000"},
        {"uint 2^32", written([](auto& w) { w.uint(1ull << 32); }), "cf0000000100000000"},
        {"f64 0.0", written([](auto& w) { w.f64(0.0); }), "cb0000000000000000"},
        {"f32 1.1", written([](auto& w) { w.f32(1.1f); }), "ca3f8ccccd"},
        {"str 31", written([](auto& w) { w.str(std::string(31, 'x')); }), nullptr},
        {"bools nil", written([](auto& w) { w.boolean(true); w.boolean(false); w.nil(); }), "c3c2c0"},
        {"array 15/16", written([](auto& w) { w.array_header(15); w.array_header(16); }), "9fdc0010"},
        {"map 15/16/65536", written([](auto& w) { w.map_header(15); w.map_header(16); w.map_header(65536); }),
         "8fde0010df00010000"},
        {"bin 0/255/256", written([](auto& w) {
             w.bin(std::vector<std::uint8_t>{});
             w.bin(std::vector<std::uint8_t>(255));
             w.bin(std::vector<std::uint8_t>(256));
         }), nullptr},
    };
    for (const auto& c : cases) {
        if (c.want) {
            EXPECT_EQ(c.got, hex_bytes(c.want)) << c.what;
        }
    }
    EXPECT_EQ(cases[8].got.front(), 0xbf);
    const auto& bins = cases[12].got;
    EXPECT_EQ(bins.size(), 2u + 2 + 255 + 3 + 256);
    EXPECT_EQ((std::vector<std::uint8_t>(bins.begin(), bins.begin() + 4)), hex_bytes("c400c4ff"));
    EXPECT_EQ((std::vector<std::uint8_t>(bins.begin() + 259, bins.begin() + 262)), hex_bytes("c50100"));

    const auto s32 = written([](auto& w) { w.str(std::string(32, 'x')); });
    EXPECT_EQ((std::vector<std::uint8_t>(s32.begin(), s32.begin() + 2)), hex_bytes("d920"));
    const auto s256 = written([](auto& w) { w.str(std::string(256, 'x')); });
    EXPECT_EQ((std::vector<std::uint8_t>(s256.begin(), s256.begin() + 3)), hex_bytes("da0100"));
}

TEST(MsgpackReader, RecordFormsAndConversions) {
    // Map (any key order, names or positions), array and the widening rules.
    auto a = decode_probe(mp_bytes(M{{"List", A{1, 2.5, -3}}, {"Text", "abc"}, {"F64", 5}, {"U8", std::uint64_t{200}}}));
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->u8, 200);
    EXPECT_EQ(a->f64, 5.0);
    EXPECT_EQ(a->text, "abc");
    EXPECT_EQ(a->opt, -1.0f);  // optional field keeps its default
    EXPECT_EQ(a->list, (std::vector<double>{1.0, 2.5, -3.0}));

    auto b = decode_probe(mp_bytes(A{7, F32{0.5f}, Bin{'a', 'b', 'c'}, 0.25, Bin{1, 255}}));
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(b->f64, 0.5);
    EXPECT_EQ(b->text, "abc");  // text from a bin holding UTF-8
    EXPECT_EQ(b->opt, 0.25f);
    EXPECT_EQ(b->list, (std::vector<double>{1.0, 255.0}));

    auto c = decode_probe(mp_bytes(M{{0, 1}, {1, 2}, {2, "x"}, {"Skip", M{{"a", M{{"b", M{{"c", Bin{0xff}}}}}}}}}));
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->u8, 1);
    // As a value, a signed encoding of a non-negative number is a plain number.
    auto signed_value = decode_probe(mp_bytes(M{{0, Raw{{0xd1, 0x00, 0xc8}}}, {1, Raw{{0xd0, 0x05}}}, {2, "x"}}));
    ASSERT_TRUE(signed_value) << signed_value.error().message;
    EXPECT_EQ(signed_value->u8, 200);
    EXPECT_EQ(signed_value->f64, 5.0);

    // Bytes after the record are not examined; a bin is a record of its bytes (text fails).
    auto d = mp_bytes(A{1, 2, "t"});
    d.push_back(0xc1);
    EXPECT_TRUE(decode_probe(d));
    EXPECT_EQ(probe_error(Bin{1, 2, 3}), "invalid type: integer `3`, expected a string");

    // Huge numbers narrow to f32 without undefined behaviour.
    EXPECT_EQ(mp::narrow_to_f32(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(mp::narrow_to_f32(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(mp::narrow_to_f32(3.4028235e38), std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isnan(mp::narrow_to_f32(std::nan(""))));
}

TEST(MsgpackReader, ErrorTexts) {
    struct Case {
        const char* what;
        V input;
        const char* error;
    };
    const Case cases[] = {
        {"empty input", Raw{{}}, "IO error while reading marker: failed to fill whole buffer"},
        {"map with nothing after", Raw{{0x85}}, "IO error while reading marker: failed to fill whole buffer"},
        {"cut in a number", A{Raw{{0xcd, 0x01}}}, "IO error while reading data: failed to fill whole buffer"},
        {"cut in a length", A{1, 1, Raw{{0xd9}}}, "IO error while reading data: failed to fill whole buffer"},
        {"cut in a text", A{1, 1, Raw{{0xa4, 'a'}}}, "IO error while reading data: unexpected end of file"},
        {"reserved marker", Raw{{0xc1}}, "wrong msgpack marker Reserved"},
        {"scalar record", 5, "invalid type: integer `5`, expected struct Probe"},
        {"text record", "hi", "invalid type: string \"hi\", expected struct Probe"},
        {"text for u8", A{"x", 1, "t"}, "wrong msgpack marker FixStr(1)"},
        {"float for u8", A{200.0, 1, "t"}, "invalid type: floating point `200.0`, expected u8"},
        {"negative u8", A{-3, 1, "t"}, "invalid value: integer `-3`, expected u8"},
        {"u16 300 for u8", A{300, 1, "t"}, "invalid value: integer `300`, expected u8"},
        {"bool for u8", A{true, 1, "t"}, "invalid type: boolean `true`, expected u8"},
        {"nil for f64", A{1, Nil{}, "t"}, "invalid type: unit value, expected f64"},
        {"map for f64", A{1, M{}, "t"}, "wrong msgpack marker FixMap(0)"},
        {"int for text", A{1, 1, 7}, "invalid type: integer `7`, expected a string"},
        {"bad utf8 str", A{1, 1, Raw{{0xa1, 0xff}}}, "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"cut utf8 str", A{1, 1, Raw{{0xa2, 'a', 0xe2}}}, "string found to be invalid utf8: incomplete utf-8 byte sequence from index 1"},
        {"bad utf8 bin", A{1, 1, Bin{0xc3, 0x28}}, "invalid value: byte array, expected a string"},
        {"map for list", A{1, 1, "t", 0, M{}}, "invalid type: map, expected a sequence"},
        {"nil for list", A{1, 1, "t", 0, Nil{}}, "invalid type: unit value, expected a sequence"},
        {"short array", A{1}, "invalid length 1, expected struct Probe with 5 elements"},
        {"long array", A{1, 1, "t", 0, A{}, 9}, "array had incorrect length, expected 5"},
        {"missing", M{{"U8", 1}, {"Text", "t"}}, "missing field `F64`"},
        {"duplicate", M{{"U8", 1}, {0, 2}}, "duplicate field `U8`"},
        {"negative key", M{{-1, 1}}, "invalid type: integer `-1`, expected field identifier"},
        // A signed encoding names no field even when its value is not negative (values read it as unsigned).
        {"signed key 0", M{{Raw{{0xd0, 0x00}}, 1}}, "invalid type: integer `0`, expected field identifier"},
        {"signed 64-bit key 2", M{{Raw{{0xd3, 0, 0, 0, 0, 0, 0, 0, 2}}, "t"}},
         "invalid type: integer `2`, expected field identifier"},
        {"nil key", M{{Nil{}, 1}}, "invalid type: unit value, expected field identifier"},
        {"float key", M{{1.5, 1}}, "invalid type: floating point `1.5`, expected field identifier"},
        {"deep skipped value", M{{"U8", 1}, {"F64", 1}, {"Text", "t"}, {"X", nested_arrays(1100)}}, "depth limit exceeded"},
        {"reserved in skipped value", M{{"X", Raw{{0x91, 0xc1}}}}, "wrong msgpack marker Reserved"},
        // A header may not claim more elements than bytes remain: no reading (or reserving) on trust.
        {"array claims 2^32-1", A{1, 1, "t", 0, Raw{{0xdd, 0xff, 0xff, 0xff, 0xff, 0x00}}},
         "IO error while reading marker: failed to fill whole buffer"},
        {"map claims 2^32-1", Raw{{0xdf, 0xff, 0xff, 0xff, 0xff, 0xa2, 'U', '8', 0x01}},
         "IO error while reading marker: failed to fill whole buffer"},
        {"bin claims 2^32-1", A{1, 1, Raw{{0xc6, 0xff, 0xff, 0xff, 0xff, 0x00}}},
         "IO error while reading data: unexpected end of file"},
    };
    for (const auto& c : cases) EXPECT_EQ(probe_error(c.input), c.error) << c.what;

    // The nesting budget: 1023 open containers at most, the record itself included.
    EXPECT_EQ(probe_error(M{{"U8", 1}, {"F64", 1}, {"Text", "t"}, {"X", nested_arrays(10)}}), "accepted");
    EXPECT_EQ(probe_error(M{{"U8", 1}, {"F64", 1}, {"Text", "t"}, {"X", nested_arrays(1022)}}), "accepted");
    EXPECT_EQ(probe_error(M{{"U8", 1}, {"F64", 1}, {"Text", "t"}, {"X", nested_arrays(1023)}}), "depth limit exceeded");
}

TEST(MsgpackReader, Utf8FaultsFollowMaximalSubparts) {
    struct Case {
        const char* hex;
        const char* fault;
    };
    const Case cases[] = {
        {"61 62", ""},
        {"e2 82 ac f0 9f 8e b5", ""},
        {"c0 80", "invalid utf-8 sequence of 1 bytes from index 0"},       // overlong lead
        {"e0 80 80", "invalid utf-8 sequence of 1 bytes from index 0"},    // overlong 3-byte
        {"ed a0 80", "invalid utf-8 sequence of 1 bytes from index 0"},    // surrogate
        {"61 e2 82 41", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"f4 90 80 80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
        {"f0 9f 8e", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(mp::utf8_fault(hex_bytes(c.hex)), c.fault) << c.hex;
}
