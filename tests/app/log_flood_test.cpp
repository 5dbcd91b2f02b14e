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

// The daily file's text, and its size, once the writer has written everything out.
std::string written(nv::app::LogWriter& writer, const std::filesystem::path& dir) {
    writer.stop();
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(dir)) text += nv::test::read_file(e.path());
    return text;
}

TEST(LogFlood, OnePlaceLoggingForAThousandSubjectsKeepsEachSubjectsFirstLine) {
    nv::test::TempDir dir;
    auto writer = nv::app::LogWriter::start(dir.path());
    ASSERT_TRUE(writer) << writer.error().text;
    auto previous = nv::log::set_sink(*writer);
    constexpr int kCues = 1000;
    for (int round = 0; round < 20; ++round)
        for (int cue = 1; cue <= kCues; ++cue)
            nv::log::error("NembraViewer3::flood", nv::log::Subject::id(cue), "Lua error (cue {}): A-flood", cue);
    nv::log::error("NembraViewer3::flood", nv::log::Subject::id(kCues + 1), "Lua error (cue {}): B-REAL-FAULT",
                   kCues + 1);
    nv::log::set_sink(previous);
    const std::string text = written(**writer, dir.path());
    for (int cue = 1; cue <= kCues; ++cue)
        ASSERT_NE(text.find("(cue " + std::to_string(cue) + "): A-flood\n"), std::string::npos) << cue;
    EXPECT_NE(text.find("B-REAL-FAULT"), std::string::npos);
    // Each cue's first line and the place's burst: the flood's other 18,990 lines cost nothing.
    const std::size_t line = std::string("2025-01-31T12:00:00.000000Z ERROR NembraViewer3::flood: ").size() +
                             std::string("Lua error (cue 1000): A-flood\n").size();
    EXPECT_LE(text.size(), (kCues + 1 + nv::log::kSiteBurst) * line);
    EXPECT_EQ((*writer)->dropped(), 0u);
}

TEST(LogFlood, ASixteenMegabyteTextWritesAFewKilobytes) {
    nv::test::TempDir dir;
    auto writer = nv::app::LogWriter::start(dir.path());
    ASSERT_TRUE(writer) << writer.error().text;
    auto previous = nv::log::set_sink(*writer);
    const std::string big(16 << 20, 'E');
    const std::string breaks(16 << 20, '\n');  // escaped, each takes two bytes
    nv::log::error("NembraViewer3::flood", "Lua error (cue {}): {}", 3, big);
    nv::log::write(Level::Info, "NembraViewer3::flood", "Lua print (cue 3): " + breaks);
    nv::log::set_sink(previous);
    // An event that never went through the front end is cut by the line's own format.
    (*writer)->write(nv::log::Event{Level::Warn, "NembraViewer3::flood", big, {}, {}, {}, {}});
    const std::string text = written(**writer, dir.path());
    EXPECT_LT(text.size(), 3 * (nv::log::kMaxMessageBytes + 300));
    std::size_t lines = 0;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++lines)
        EXPECT_TRUE(text.substr(at, end - at).ends_with(" bytes cut)")) << text.substr(at, 100);
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(text.find(fmt::format("EEE\u2026 ({} bytes cut)", big.size() + 19 - nv::log::kMaxMessageBytes)),
              std::string::npos);
}

}  // namespace
