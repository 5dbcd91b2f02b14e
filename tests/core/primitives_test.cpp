#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/clock.h"
#include "core/hash.h"
#include "core/saturate_cast.h"

using nv::core::saturate_cast;

TEST(SaturateCast, ClampsAndMapsNanToZero) {
    EXPECT_EQ(saturate_cast<std::uint8_t>(std::nan("")), 0);
    EXPECT_EQ(saturate_cast<std::uint8_t>(-1.5), 0);
    EXPECT_EQ(saturate_cast<std::uint8_t>(255.9), 255);
    EXPECT_EQ(saturate_cast<std::uint8_t>(1e300), 255);
    EXPECT_EQ(saturate_cast<std::int32_t>(-2.7), -2);
    EXPECT_EQ(saturate_cast<std::int64_t>(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturate_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturate_cast<std::uint16_t>(70000), 65535);
    EXPECT_EQ(saturate_cast<std::uint16_t>(-3), 0);
}

TEST(Hash, KnownDigestsAndHex) {
    EXPECT_EQ(nv::core::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(nv::core::md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(nv::core::to_hex(nv::core::sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto bytes = nv::core::from_hex("00FFa5");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(nv::core::to_hex(*bytes), "00ffa5");
    EXPECT_FALSE(nv::core::from_hex("abc"));
    EXPECT_FALSE(nv::core::from_hex("zz"));
}

TEST(Hash, CacheKeyIsExactly32LowercaseHex) {
    EXPECT_TRUE(nv::core::is_cache_key("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(nv::core::is_cache_key("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_FALSE(nv::core::is_cache_key("../../../../etc/passwd0123456789"));
    EXPECT_FALSE(nv::core::is_cache_key("900150983cd24fb0d6963f7d28e17f7"));
}

TEST(ManualClock, MovesOnlyWhenAdvanced) {
    nv::core::ManualClock clock;
    auto t0 = clock.now();
    EXPECT_EQ(clock.now(), t0);
    clock.advance(std::chrono::milliseconds(20));
    EXPECT_EQ(clock.now() - t0, std::chrono::milliseconds(20));
}
