// However often one place logs, what reaches the daily file stays a few lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/log_line.h"
#include "app/log_writer.h"
#include "core/log.h"
#include "testsupport/temp_dir.h"

namespace {

using nv::log::Level;

TEST(LogFlood, APlaceCalledAMillionTimesAtEachLevelWritesUnder10KB) {
    nv::test::TempDir dir;
    nv::log::ScopedCapture lowered(Level::Trace);  // lets TRACE and DEBUG through the filter too
    auto writer = nv::app::LogWriter::start(dir.path());
    ASSERT_TRUE(writer) << writer.error().text;
    auto previous = nv::log::set_sink(*writer);
    constexpr Level kLevels[] = {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error};
    constexpr std::string_view kTarget = "NembraViewer3::flood";
    for (int i = 0; i < 1'000'000; ++i) {
        nv::log::trace(kTarget, "trace {} from outside", i);
        nv::log::debug(kTarget, "debug {} from outside", i);
        nv::log::info(kTarget, "info {} from outside", i);
        nv::log::warn(kTarget, "warn {} from outside", i);
        nv::log::error(kTarget, "error {} from outside", i);
        // One place at every level, as a helper that logs for its callers.
        nv::log::write(kLevels[i % 5], kTarget, "written from outside");
    }
    nv::log::set_sink(previous);
    (*writer)->stop();
    std::uintmax_t total = 0;
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        total += e.file_size();
        text += nv::test::read_file(e.path());
    }
    EXPECT_LT(total, 10'000u) << text;
    for (std::string_view level : {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"})
        EXPECT_NE(text.find(std::string(level) + " NembraViewer3::flood"), std::string::npos) << level;
    EXPECT_NE(text.find("written from outside"), std::string::npos);
    EXPECT_EQ((*writer)->dropped(), 0u);
}

}  // namespace
