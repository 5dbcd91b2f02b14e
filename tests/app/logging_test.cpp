#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/log_line.h"
#include "app/logging.h"
#include "core/clock.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

TEST(InitLogging, WritesTheFileAndForwardsOnlyReportableEvents) {
    nv::test::TempDir dir;
    nv::app::CrashReportConfig config;
    config.report_dir = dir / "reports";
    auto reports = nv::app::CrashReportClient::start(config, [](const nv::app::Upload&) {
        return std::expected<void, nv::core::Error>{};
    });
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
