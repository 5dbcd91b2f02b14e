#include "app/logging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/log_line.h"
#include "core/clock.h"
#include "core/msgpack_writer.h"
#include "showctl/osc/osc_control.h"
#include "testsupport/temp_dir.h"
#include "yrp/cache_files.h"
#include "yrp/listener_core.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

TEST(InitLogging, WritesTheFileAndForwardsOnlyReportableEvents) {
    nv::test::TempDir dir;
    nv::app::CrashReportConfig config;
    config.report_dir = dir / "reports";
    auto reports = nv::app::CrashReportClient::start(
        config, [](const nv::app::Upload&) { return std::expected<void, nv::core::Error>{}; });
    ASSERT_TRUE(reports);
    nv::core::ManualClock clock(sys_days{year{2025} / March / 3} + hours{8});
    {
        auto handle = nv::app::init_logging(dir / "logs", *reports, {.clock = &clock});
        ASSERT_TRUE(handle) << handle.error().text;

        auto second = nv::app::init_logging(dir / "logs2", nullptr);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().text, "a log sink is already installed");

        nv::log::error("nembra::sentry_ignore", "relay unreachable");
        nv::log::warn("NembraViewer3::networking", "port busy");
        nv::log::warn("hyper::client", "library warning");
        nv::log::info("NembraViewer3", "started");
        nv::log::debug("NembraViewer3", "noise");
        nv::log::info("tempo_sync::discovery", "peer seen");
    }  // releasing the handle writes out the file
    (*reports)->close();

    EXPECT_EQ(nv::test::read_file(dir / "logs" / "nembra.log.2025-03-03"),
              "2025-03-03T08:00:00.000000Z ERROR nembra::sentry_ignore: relay unreachable\n"
              "2025-03-03T08:00:00.000000Z  WARN NembraViewer3::networking: port busy\n"
              "2025-03-03T08:00:00.000000Z  WARN hyper::client: library warning\n"
              "2025-03-03T08:00:00.000000Z  INFO NembraViewer3: started\n");
    int report_count = 0;
    for (const auto& entry : fs::directory_iterator(dir / "reports")) {
        ++report_count;
        EXPECT_NE(nv::test::read_file(entry.path()).find("port busy"), std::string::npos);
    }
    EXPECT_EQ(report_count, 1);
    EXPECT_FALSE(nv::log::enabled(nv::log::Level::Error, "NembraViewer3"));  // sink taken out again
}

}  // namespace

namespace {

// Anyone on the network can send these as often as they like: every line they cause stays short,
// a flood of one kind of garbage logs one line, and none of it becomes a crash report.
TEST(OutsideInput, LogsShortRateLimitedLinesThatAreNeverReported) {
    nv::log::ScopedCapture capture;
    nv::yrp::ListenerCore core(nv::yrp::MulticastMode::Off, nv::yrp::ListenFilter{});
    const nv::yrp::SenderAddress from{0xC0A8011E, 4000};
    const auto now = steady_clock::now();

    nv::core::msgpack::Writer w;
    w.map_header(3);
    w.str("Event");
    w.str(std::string(20'000, 'E'));
    w.str("Deck");
    w.uint(3);
    w.str("Values");
    w.array_header(4000);
    for (int i = 0; i < 4000; ++i) w.f64(0.30000000000000004);
    std::vector<std::uint8_t> deck_event = w.take();
    deck_event.insert(deck_event.begin(), std::uint8_t{4});
    ASSERT_EQ(core.handle(deck_event, from, now).events.size(), 2u) << "source seen and the deck event";

    for (int i = 0; i < 1000; ++i) core.handle(std::vector<std::uint8_t>{4, 0xC1}, from, now);
    EXPECT_FALSE(nv::showctl::osc::control_event({"/deck/record_cue", 0.4}));
    nv::yrp_wire::Hash32 hash{};
    hash.fill('a');
    EXPECT_FALSE(nv::yrp::store_transfer({nv::yrp::TransferType::Cues, hash, {0xC1}}, from.ip, std::nullopt));

    const auto events = capture.events();
    std::size_t bad_packet_lines = 0;
    for (const auto& e : events) {
        EXPECT_LT(e.message.size(), 800u) << e.message.substr(0, 100);
        EXPECT_NE(nv::app::crash_event_filter(e.level, e.target), nv::app::ForwardAction::ErrorEventAndLogRecord)
            << e.target << ": " << e.message.substr(0, 100);
        if (e.message.starts_with("YRP: bad deck event packet")) ++bad_packet_lines;
    }
    EXPECT_TRUE(capture.contains(nv::log::Level::Info, "YRP deck event from 192.168.1.30: EEE"));
    EXPECT_TRUE(capture.contains(nv::log::Level::Warn, "deck argument 0.4 out of range 1-6"));
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to decode cues data"));
    EXPECT_EQ(bad_packet_lines, 1u);
}

}  // namespace
