#include "diag/site_info.h"

#include <gtest/gtest.h>

#include "core/crash_scope.h"
#include "core/log.h"
#include "diag/geo.h"
#include "diag_harness.h"

namespace nv::diag {
namespace {

struct ParseCase {
    const char* name;
    const char* page;
    std::optional<SiteInfo> expected;
};

TEST(TracePage, ParsesTheThreeKeys) {
    const ParseCase cases[] = {
        {"plain", "fl=1\nip=192.0.2.7\nloc=DE\ncolo=FRA\n", SiteInfo{"192.0.2.7", "DE", "FRA"}},
        {"crlf", "ip=192.0.2.7\r\nloc=DE\r\ncolo=FRA\r\n", SiteInfo{"192.0.2.7", "DE", "FRA"}},
        {"spaces around the value", "ip=  192.0.2.7 \t\nloc=DE", SiteInfo{"192.0.2.7", "DE", ""}},
        {"unicode white space", "ip=\u00a0192.0.2.7\u3000\n", SiteInfo{"192.0.2.7", "", ""}},
        {"only white space", "ip=   \nloc=DE\n", std::nullopt},
        {"no ip line", "loc=DE\ncolo=FRA\n", std::nullopt},
        {"key in capitals or indented", "IP=1.1.1.1\n ip=2.2.2.2\n", std::nullopt},
        {"split at the first =", "ip=1.2.3.4\ncolo=A=B", SiteInfo{"1.2.3.4", "", "A=B"}},
        {"later line wins", "ip=1.1.1.1\nip=2.2.2.2\n", SiteInfo{"2.2.2.2", "", ""}},
        {"line without =", "hello\nip=1.1.1.1", SiteInfo{"1.1.1.1", "", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_trace_page(c.page), c.expected) << c.name;
}

TEST(TracePage, DecodesTheNamedCharsetElseUtf8) {
    EXPECT_EQ(decode_body("loc=\xE9", "text/plain; charset=ISO-8859-1"), "loc=\u00e9");
    EXPECT_EQ(decode_body("loc=\xC3\xA9", "text/plain"), "loc=\u00e9");
    EXPECT_EQ(decode_body("loc=\xC3\xA9", "text/plain; charset=\"no-such-charset\""), "loc=\u00e9");
    EXPECT_EQ(decode_body("a\xFF", "text/plain"), "a\uFFFD");
}

class SiteTags : public test::ActiveScope {};

TEST_F(SiteTags, ChangedResultIsLoggedTaggedAndStampedOnRecords) {
    log::ScopedCapture capture;
    EXPECT_TRUE(take_site_result({"192.0.2.7", "", "FRA"}));
    EXPECT_TRUE(capture.contains(log::Level::Info, "Public IP 192.0.2.7 ( via FRA)"));
    EXPECT_EQ(capture.events().at(0).target, log::kSentryIgnore);
    auto tags = core::crash_scope::thread_tags();
    EXPECT_EQ(tags["public_ip"], "192.0.2.7");
    EXPECT_FALSE(tags.contains("site_country"));
    EXPECT_EQ(tags["site_colo"], "FRA");

    // The same result again: nothing logged; a record already holding an attribute keeps it.
    EXPECT_FALSE(take_site_result({"192.0.2.7", "", "FRA"}));
    EXPECT_EQ(capture.events().size(), 1u);
    LogRecord record{"m", {{"client.public_ip", "kept"}}};
    const auto out = apply_site_tags(record).attributes;
    EXPECT_EQ(out["client.public_ip"], "kept");
    EXPECT_EQ(out["client.colo"], "FRA");
    EXPECT_FALSE(out.contains("client.country"));
    EXPECT_FALSE(out.contains("client.lat"));
}

TEST_F(SiteTags, NoTagsWhileNoClientIsActive) {
    core::crash_scope::set_active(false);
    take_site_result({"192.0.2.7", "DE", "FRA"});
    EXPECT_TRUE(core::crash_scope::thread_tags().empty());
    EXPECT_EQ(stored_site(), (SiteInfo{"192.0.2.7", "DE", "FRA"}));
}

TEST_F(SiteTags, PositionIsAddedOnceKnown) {
    struct Fixed final : LocationProvider {
        std::expected<LocationAccess, std::string> request_access() override { return LocationAccess::Allowed; }
        std::expected<LocationReading, std::string> position() override { return LocationReading{48.857, 2.2951}; }
    } provider;
    ASSERT_TRUE(geolocation_cycle(provider));
    const auto out = apply_site_tags({"m", {}}).attributes;
    EXPECT_TRUE(out["client.lat"].is_number());
    EXPECT_DOUBLE_EQ(out["client.lat"].get<double>(), 48.86);
    EXPECT_DOUBLE_EQ(out["client.lon"].get<double>(), 2.3);
    reset_location_for_tests();
}

}  // namespace
}  // namespace nv::diag
