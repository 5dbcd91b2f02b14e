#include "local_yrp/region.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace nv::local_yrp {
namespace {

using test::unique_region_name;
using testtools::YrpShmSender;

TEST(RegionNames, SanitiseAndObjectNames) {
    EXPECT_EQ(sanitize_region_name("my deck/\xC3\xA9"), "my_deck__");
    EXPECT_EQ(sanitize_region_name(""), "");
    EXPECT_EQ(sanitize_region_name(std::string(50, 'a')), std::string(40, 'a'));
    EXPECT_EQ(sanitize_region_name("../x"), "___x");
    EXPECT_EQ(region_mapping_name("default", 3), "/nbyrp3_default");
    EXPECT_EQ(region_semaphore_name("default", 3), "/nbyrp3s_default");
    EXPECT_EQ(region_mapping_name("default", 2), "/nbyrp2_default");
    EXPECT_EQ(region_semaphore_name("default", 2), "/nbyrp2s_default");
    EXPECT_EQ(region_mapping_name("default", 1), "/nbyrp_default");
    EXPECT_EQ(region_semaphore_name("default", 1), "/nbyrps_default");
}

TEST(OpenRegion, LayoutOneWithTwoDeckSlots) {
    const auto name = unique_region_name();
    YrpShmSender sender(name, {.layout = 1, .deck_slots = 2});
    auto region = open_yrp_region(name);
    ASSERT_TRUE(region) << region.error().text;
    EXPECT_EQ(region->layout(), 1u);
    EXPECT_FALSE(region->has_ring());
    EXPECT_EQ(region->records_per_deck(), 4u);
    EXPECT_EQ(region->deck_slots(), 2u);
    EXPECT_EQ(region->last_seen().size(), 9u);
    EXPECT_GE(region->size(), 73936u);
}

TEST(OpenRegion, DeckSlotCountRules) {
    const auto name = unique_region_name();
    {
        // 0 reads as 1: the ring starts at 49312 and the region needs 315616 bytes.
        YrpShmSender sender(name, {.layout = 3, .deck_slots = 0, .size = 315616});
        auto region = open_yrp_region(name);
        ASSERT_TRUE(region) << region.error().text;
        EXPECT_EQ(region->deck_slots(), 1u);
        EXPECT_TRUE(region->has_ring());
    }
    {
        YrpShmSender sender(name, {.layout = 3, .deck_slots = 0, .size = 311296});
        auto region = open_yrp_region(name);
        ASSERT_FALSE(region);
        EXPECT_EQ(region.error().text, "YRP region is smaller than its header describes");
    }
    {
        YrpShmSender sender(name, {.layout = 1, .deck_slots = 40});
        auto region = open_yrp_region(name);
        ASSERT_TRUE(region) << region.error().text;
        EXPECT_EQ(region->deck_slots(), 16u);
    }
}

TEST(OpenRegion, ValidationFailures) {
    struct Case {
        const char* what;
        YrpShmSender::Shape shape;
        const char* error;
    };
    const Case cases[] = {
        {"empty object", {.layout = 2, .deck_slots = 1, .size = 0}, nullptr},
        {"layout 3 names, version 2", {.layout = 3, .deck_slots = 1, .version = 2}, "unsupported YRP region version"},
        {"layout 3, wrong magic",
         {.layout = 3, .deck_slots = 1, .magic = 1},
         "shared memory is not a Nembra YRP region"},
        {"layout 2, retired magic",
         {.layout = 2, .deck_slots = 1, .magic = 1},
         "the YRP region was retired by a newer sender; reopen to attach to its replacement"},
        {"ring of 128",
         {.layout = 3, .deck_slots = 2, .ring_entries = 128},
         "YRP region's events ring has an unexpected shape"},
        {"ring capacity 512",
         {.layout = 3, .deck_slots = 2, .ring_capacity = 512},
         "YRP region's events ring has an unexpected shape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto name = unique_region_name();
        YrpShmSender sender(name, c.shape);
        auto region = open_yrp_region(name);
        ASSERT_FALSE(region);
        EXPECT_EQ(region.error().kind, OpenError::Kind::InvalidData);
        EXPECT_EQ(region.error().text, c.error ? c.error : "shared memory is too small to be a YRP region");
    }
}

TEST(OpenRegion, FailedValidationTriesNoOtherLayout) {
    const auto name = unique_region_name();
    YrpShmSender bad(name, {.layout = 3, .deck_slots = 1, .version = 2});
    YrpShmSender good(name, {.layout = 2, .deck_slots = 1});
    auto region = open_yrp_region(name);
    ASSERT_FALSE(region);
    EXPECT_EQ(region.error().text, "unsupported YRP region version");
}

TEST(OpenRegion, NothingPublished) {
    auto region = open_yrp_region(unique_region_name());
    ASSERT_FALSE(region);
    EXPECT_EQ(region.error().kind, OpenError::Kind::NotFound);
    EXPECT_EQ(region.error().text, "no YRP region published under that name");
}

TEST(OpenRegion, AttachCountFollowsTheAttach) {
    const auto name = unique_region_name();
    YrpShmSender sender(name, {.layout = 3, .deck_slots = 4});
    EXPECT_EQ(sender.attach_count(), 0u);
    {
        auto a = open_yrp_region(name);
        ASSERT_TRUE(a);
        auto b = open_yrp_region(name);
        ASSERT_TRUE(b);
        EXPECT_EQ(sender.attach_count(), 2u);
        YrpRegion moved = std::move(*a);
        EXPECT_EQ(sender.attach_count(), 2u);
    }
    EXPECT_EQ(sender.attach_count(), 0u);
}

TEST(OpenRegion, RefusesRegionsOthersControl) {
    const auto name = unique_region_name();
    {
        YrpShmSender sender(name, {.layout = 3, .deck_slots = 1, .mode = 0620});
        auto region = open_yrp_region(name);
        ASSERT_FALSE(region);
        EXPECT_EQ(region.error().kind, OpenError::Kind::PermissionDenied);
        EXPECT_EQ(sender.attach_count(), 0u);
    }
    {
        YrpShmSender sender(name, {.layout = 2, .deck_slots = 1, .mode = 0602});
        EXPECT_FALSE(open_yrp_region(name));
    }
    if (::getuid() == 0) {
        YrpShmSender sender(name, {.layout = 3, .deck_slots = 1});
        ASSERT_EQ(::fchown(sender.fd(), 65534, 65534), 0);
        auto region = open_yrp_region(name);
        ASSERT_FALSE(region);
        EXPECT_EQ(region.error().kind, OpenError::Kind::PermissionDenied);
    }
}

TEST(OpenRegion, ForeignLayoutDoesNotHideOurOwn) {
    const auto name = unique_region_name();
    YrpShmSender foreign(name, {.layout = 3, .deck_slots = 1, .mode = 0666});
    YrpShmSender ours(name, {.layout = 2, .deck_slots = 3});
    auto region = open_yrp_region(name);
    ASSERT_TRUE(region) << region.error().text;
    EXPECT_EQ(region->layout(), 2u);
}

}  // namespace
}  // namespace nv::local_yrp
