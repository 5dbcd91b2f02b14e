#include "showctl/osc/osc_control.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/log.h"
#include "net/osc_encode.h"

namespace nv::showctl::osc {
namespace {

using Bytes = std::vector<std::uint8_t>;
using msg::OscArgument;

Bytes message(std::string address, std::vector<msg::OscArgument> args = {}) {
    return net::encode_osc(msg::OscMessage{std::move(address), std::move(args)});
}

void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes bundle(const std::vector<Bytes>& elements, std::uint64_t time_tag = 1) {
    Bytes out = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    put_be32(out, static_cast<std::uint32_t>(time_tag >> 32));
    put_be32(out, static_cast<std::uint32_t>(time_tag));
    for (const auto& e : elements) {
        put_be32(out, static_cast<std::uint32_t>(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

std::vector<msg::EventType> events_of(const Bytes& datagram) {
    auto decoded = decode_controls(datagram);
    EXPECT_TRUE(decoded.has_value()) << decoded.error();
    std::vector<msg::EventType> out;
    if (!decoded) return out;
    for (const auto& m : *decoded)
        if (auto e = control_event(m)) out.push_back(*e);
    return out;
}

msg::EventType numeric(std::uint32_t id, double v) { return msg::NumericEvent{id, 0, v}; }
msg::EventType deck(std::uint32_t id, std::uint32_t d) { return msg::StringEvent{id, d, {}}; }

struct Case {
    const char* name;
    Bytes datagram;
    std::vector<msg::EventType> expected;
};

TEST(OscControl, TableAndArgumentRules) {
    const std::vector<Case> cases = {
        {"select int", message("/deck/select", {std::int32_t{3}}), {numeric(0, 3.0)}},
        {"select float is not rounded", message("/deck/select", {2.5f}), {numeric(0, 2.5)}},
        {"select without argument", message("/deck/select"), {numeric(0, 0.0)}},
        {"select double, later args ignored", message("/deck/select", {4.0, std::int32_t{9}}), {numeric(0, 4.0)}},
        {"select_b", message("/deck/select_b", {std::int32_t{2}}), {numeric(4, 2.0)}},
        {"live true is not 1", message("/live", {msg::OscTrue{}}), {numeric(1, 0.0)}},
        {"live int64 reads 0", message("/live", {std::int64_t{1}}), {numeric(1, 0.0)}},
        {"live float", message("/live", {1.0f}), {numeric(1, 1.0)}},
        {"record cue rounds half up", message("/deck/record_cue", {2.5f}), {deck(2, 3)}},
        {"record cue 1.5 -> 2", message("/deck/record_cue", {1.5}), {deck(2, 2)}},
        {"add to setlist", message("/deck/add_to_setlist", {std::int32_t{6}}), {deck(3, 6)}},
        {"record cue 0.4 out of range", message("/deck/record_cue", {0.4}), {}},
        {"record cue 6.5 out of range", message("/deck/record_cue", {6.5}), {}},
        {"record cue string out of range", message("/deck/record_cue", {std::string("3")}), {}},
        {"select 7 out of range", message("/deck/select", {std::int32_t{7}}), {}},
        {"select_b -1 out of range", message("/deck/select_b", {-1.0f}), {}},
        {"select 0 is none", message("/deck/select", {0.0}), {numeric(0, 0.0)}},
        {"upper case address", message("/Deck/Select", {std::int32_t{1}}), {}},
        {"trailing slash", message("/deck/select/", {std::int32_t{1}}), {}},
        {"trailing blank", message("/deck/select ", {std::int32_t{1}}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(events_of(c.datagram), c.expected) << c.name;
}

TEST(OscControl, DeckOutOfRangeWarnsWithUnroundedValue) {
    log::ScopedCapture capture;
    EXPECT_TRUE(events_of(message("/deck/record_cue", {0.4})).empty());
    EXPECT_TRUE(events_of(message("/deck/add_to_setlist", {std::string("x")})).empty());
    EXPECT_TRUE(capture.contains(log::Level::Warn, "OSC /deck/record_cue: deck argument 0.4 out of range 1-6"));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "OSC /deck/add_to_setlist: deck argument 0 out of range 1-6"));
}

TEST(OscControl, RepeatedOutOfRangeWarningsAreHeldBackForEachAddressOnItsOwn) {
    log::ScopedCapture capture;
    const ControlMessage bad{"/deck/record_cue", 99.0};
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(control_event(bad));
    EXPECT_EQ(capture.events().size(), std::size_t{log::kSiteBurst});
    // Another address behind the flood still gets its line.
    EXPECT_FALSE(control_event({"/deck/select", 77.0}));
    EXPECT_TRUE(capture.contains(log::Level::Warn, "OSC /deck/select: deck argument 77 out of range 0-6"));
    EXPECT_EQ(capture.events().size(), std::size_t{log::kSiteBurst} + 1);
}

TEST(OscControl, BundleIsFlattenedOneLevelInOrder) {
    const Bytes inner = bundle({message("/deck/select", {std::int32_t{5}})});
    // A time tag far in the future changes nothing: the messages count at once.
    const Bytes outer =
        bundle({message("/deck/select", {std::int32_t{2}}), inner, message("/live", {1.0f})}, 0xFFFFFFFF00000000ull);
    EXPECT_EQ(events_of(outer), (std::vector<msg::EventType>{numeric(0, 2.0), numeric(1, 1.0)}));
}

TEST(OscControl, MalformedDatagramsAreDecodeErrors) {
    Bytes random(37);
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(i * 73 + 11);
    Bytes truncated = message("/deck/select", {std::int32_t{3}});
    // The argument is missing. (erase, not resize: GCC 12 warns that size() - 4 might wrap.)
    truncated.erase(truncated.end() - 4, truncated.end());
    Bytes bad_bundle = bundle({message("/live", {1.0f})});
    bad_bundle[19] = 0xFF;  // element size runs past the end
    for (const Bytes& d : {Bytes{}, random, truncated, bad_bundle}) EXPECT_FALSE(decode_controls(d).has_value());
}

// Sizes the codec would believe: a blob size that wraps a pointer, an element size below zero.
TEST(OscControl, HostileSizesAreDecodeErrors) {
    Bytes blobs = {'/', 'l', 'i', 'v', 'e', 0, 0, 0, ',', 'b', 'b', 0};
    put_be32(blobs, 0xFFFFFFFC);
    put_be32(blobs, 0);
    Bytes blob_then_string = {'/', 'a', 0, 0, ',', 'b', 's', 0};
    put_be32(blob_then_string, 0xFFFFFFF9);
    // A blob tag with its size field missing or cut: the codec reads the size past the end.
    const Bytes no_blob_size = {'/', 'l', 'i', 'v', 'e', 0, 0, 0, ',', 'F', 'b', 'b', 'F', 0, 0, 0};
    const Bytes cut_blob_size = {'/', 'a', 0, 0, ',', 'b', 0, 0, 0, 0};
    const Bytes fine_blob = message("/live", {msg::OscBlob{{1, 2, 3}}, std::int32_t{1}});
    for (std::uint32_t size : {0xFFFFFFFCu, 0xFFFFFFF8u, 0x80000000u}) {
        for (Bytes d : {bundle({}), bundle({message("/live", {1.0f})})}) {
            put_be32(d, size);
            d.insert(d.end(), {'/', 'a', 0, 0});
            auto decoded = decode_controls(d);
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error(), "bundle element size out of range");
        }
    }
    for (const Bytes& d : {blobs, blob_then_string, no_blob_size, cut_blob_size, bundle({blobs}),
                           bundle({message("/live", {1.0f}), blobs})}) {
        auto decoded = decode_controls(d);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), "blob size exceeds message size");
    }
    auto decoded = decode_controls(fine_blob);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, (std::vector<ControlMessage>{{"/live", 0.0}}));
}

}  // namespace
}  // namespace nv::showctl::osc
