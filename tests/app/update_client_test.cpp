#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/update_client.h"
#include "core/log.h"

namespace {

using nv::app::UpdateCheckResult;
using nv::app::UpdateClient;
using Kind = UpdateCheckResult::Kind;

constexpr const char* kKey = "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqo=";

std::string appcast(const std::string& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>)" +
           items + "</channel></rss>";
}

TEST(UpdateFeed, ComparesVersionsNumerically) {
    EXPECT_LT(nv::app::compare_versions("4.3.15", "4.3.16"), 0);
    EXPECT_LT(nv::app::compare_versions("4.3.15", "4.10"), 0);
    EXPECT_EQ(nv::app::compare_versions("4.3", "4.3.0"), 0);
    EXPECT_GT(nv::app::compare_versions("5", "4.99.99"), 0);
    EXPECT_EQ(nv::app::compare_versions("4.3.15-beta", "4.3.15"), 0);
}

TEST(UpdateFeed, FindsTheNewestListedVersion) {
    const auto xml = appcast(R"(
        <item><enclosure url="https://x/a" sparkle:version="4.3.14"/></item>
        <item><sparkle:version>4.10.0</sparkle:version></item>
        <item><enclosure url="https://x/b" sparkle:shortVersionString="4.4.1" sparkle:version="900"/></item>
        <item><enclosure url="https://x/c" sparkle:version="4.11&#10;injected"/></item>)");
    auto newest = nv::app::newest_appcast_version(xml);
    ASSERT_TRUE(newest) << newest.error().text;
    EXPECT_EQ(*newest, "4.10.0");

    EXPECT_FALSE(nv::app::newest_appcast_version("<rss><channel>"));
    auto empty = nv::app::newest_appcast_version(appcast("<item><title>no version</title></item>"));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text, "the update feed lists no version");
}

// Runs checks against a canned feed and collects their results.
struct Harness {
    std::mutex mutex;
    std::vector<UpdateCheckResult> results;
    std::atomic<int> fetches{0};
    std::expected<std::string, nv::core::Error> answer;

    UpdateClient::Fetch fetch() {
        return [this](const std::string&, const std::atomic<bool>&) {
            ++fetches;
            return answer;
        };
    }
    void attach(UpdateClient& client) {
        client.set_result_handler([this](const UpdateCheckResult& r) {
            std::lock_guard lock(mutex);
            results.push_back(r);
        });
    }
};

void set_up(UpdateClient& client, const std::string& feed) {
    ASSERT_TRUE(client.set_appcast_url(feed));
    ASSERT_TRUE(client.set_eddsa_public_key(kKey));
    client.set_can_shutdown_callback(nv::app::update_can_shutdown);
    client.set_shutdown_request_callback(nv::app::update_shutdown_request);
    client.init();
}

TEST(UpdateClient, ReportsWhatTheFeedListsAgainstThisVersion) {
    struct Case {
        std::expected<std::string, nv::core::Error> answer;
        Kind kind;
        std::string version;
    };
    const Case cases[] = {
        {appcast(R"(<item><enclosure sparkle:version="4.4.0"/></item>)"), Kind::UpdateAvailable, "4.4.0"},
        {appcast(R"(<item><enclosure sparkle:version="4.3.15"/></item>)"), Kind::UpToDate, "4.3.15"},
        {std::unexpected(nv::core::Error{"Couldn't resolve host name"}), Kind::Failed, ""},
        {std::string("not xml"), Kind::Failed, ""},
    };
    for (const auto& c : cases) {
        nv::log::ScopedCapture capture;
        Harness h;
        h.answer = c.answer;
        UpdateClient client("4.3.15", h.fetch());
        h.attach(client);
        set_up(client, "https://updates.example.org/appcast/windows.xml");
        client.check_update_with_ui();
        client.cleanup();
        ASSERT_EQ(h.results.size(), 1u);
        EXPECT_EQ(h.results[0].kind, c.kind);
        EXPECT_EQ(h.results[0].version, c.version);
        if (c.kind == Kind::Failed) {
            const auto events = capture.events();
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back().target, "nembra::sentry_ignore");  // a network matter, not a crash report
        }
    }
}

TEST(UpdateClient, ChecksOnlyWhenAskedAfterInitAndOnlyWithAFeed) {
    Harness h;
    h.answer = appcast(R"(<item><enclosure sparkle:version="4.4.0"/></item>)");
    {
        UpdateClient client("4.3.15", h.fetch());
        h.attach(client);
        client.check_update_with_ui();  // before init: nothing
        set_up(client, "");
        client.check_update_with_ui();  // no feed: nothing fetched
        client.cleanup();
        client.check_update_with_ui();  // after cleanup: nothing
    }
    EXPECT_EQ(h.fetches.load(), 0);
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0].kind, Kind::NotConfigured);

    UpdateClient client("4.3.15", h.fetch());
    set_up(client, "https://updates.example.org/appcast/windows.xml");
    client.check_update_with_ui();
    client.check_update_with_ui();  // pressed twice: two checks
    client.cleanup();
    EXPECT_EQ(h.fetches.load(), 2);
}

TEST(UpdateClient, RefusesTextsWithNulAndMalformedKeys) {
    UpdateClient client("4.3.15", [](const std::string&, const std::atomic<bool>&) {
        return std::expected<std::string, nv::core::Error>(std::string());
    });
    EXPECT_FALSE(client.set_appcast_url(std::string_view("https://a\0b", 11)));
    EXPECT_FALSE(client.set_eddsa_public_key(std::string_view("MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhq\0=", 44)));
    EXPECT_FALSE(client.set_eddsa_public_key("short"));
    EXPECT_TRUE(client.set_eddsa_public_key(kKey));
}

TEST(UpdateShutdown, CanShutdownIsAlwaysYesAndRequestsPostAQuitOnceTheLoopExists) {
    EXPECT_EQ(nv::app::update_can_shutdown(), 1);
    nv::app::update_shutdown_request();  // before the loop exists: nothing happens

    std::vector<std::function<void()>> posted;
    int quits = 0;
    nv::app::set_ui_loop([&](std::function<void()> task) { posted.push_back(std::move(task)); }, [&] { ++quits; });
    nv::app::update_shutdown_request();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(quits, 0);  // nothing runs on the caller's thread but the post
    posted[0]();
    EXPECT_EQ(quits, 1);
    nv::app::set_ui_loop({}, {});
    nv::app::update_shutdown_request();
    EXPECT_EQ(posted.size(), 1u);
}

}  // namespace
