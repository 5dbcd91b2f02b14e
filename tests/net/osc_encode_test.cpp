#include "net/osc_encode.h"

#include <gtest/gtest.h>

namespace nv::net {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(OscEncode, PadsEveryPartToFourBytesBigEndian) {
    struct Case {
        msg::OscMessage message;
        std::string_view expected;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {{"/a", {}}, "/a\0\0,\0\0\0"sv},
        {{"/abc", {std::int32_t{1}}}, "/abc\0\0\0\0,i\0\0\0\0\0\x01"sv},
        {{"/f", {1.0f}}, "/f\0\0,f\0\0\x3f\x80\0\0"sv},
        {{"/s", {std::string("hey")}}, "/s\0\0,s\0\0hey\0"sv},
        {{"/d", {2.0}}, "/d\0\0,d\0\0\x40\0\0\0\0\0\0\0"sv},
        {{"/h", {std::int64_t{-2}}}, "/h\0\0,h\0\0\xff\xff\xff\xff\xff\xff\xff\xfe"sv},
        {{"/b", {msg::OscBlob{{1, 2, 3, 4, 5}}}}, "/b\0\0,b\0\0\0\0\0\x05\x01\x02\x03\x04\x05\0\0\0"sv},
        {{"/t", {msg::OscTrue{}, msg::OscFalse{}, msg::OscNil{}, msg::OscInfinitum{}}}, "/t\0\0,TFNI\0\0\0"sv},
        {{"/m", {msg::OscMidi{{0, 0x90, 60, 127}}, msg::OscChar{'x'}}}, "/m\0\0,mc\0\0\x90\x3c\x7f\0\0\0x"sv},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_osc(c.message), bytes(c.expected)) << c.message.address;
}

TEST(OscEncode, WritesTextAsReceived) {
    // An address that is not a valid pattern is still encoded; encoding never fails.
    auto out = encode_osc({"no slash", {std::string("")}});
    using namespace std::string_view_literals;
    EXPECT_EQ(out, bytes("no slash\0\0\0\0,s\0\0\0\0\0\0"sv));
}

}  // namespace
}  // namespace nv::net
