#include "app/log_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <source_location>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/log_line.h"
#include "core/clock.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace std::chrono;
using nv::app::LogWriter;
using nv::log::Event;
using nv::log::Level;

Event event(Level level, std::string target, std::string message) {
    return Event{level, std::move(target), std::move(message), system_clock::now(), {}};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The lines from the first one holding `part` on, without their time stamps, and where it starts.
struct LinesFrom {
    std::size_t start = std::string::npos;
    std::vector<std::string> lines;
};
LinesFrom lines_from(const std::string& text, const std::string& part) {
    LinesFrom out;
    const std::size_t at = text.find(part);
    if (at == std::string::npos) return out;
    out.start = text.rfind('\n', at) + 1;
    for (const auto& line : lines_of(text.substr(out.start))) out.lines.push_back(line.substr(line.find(' ') + 1));
    return out;
}

// 2025-01-31T12:34:56.789012Z
const system_clock::time_point kNoonJan31 =
    sys_days{year{2025} / January / 31} + hours{12} + minutes{34} + seconds{56} + microseconds{789012};

TEST(LogLine, FormatsUtcStampPaddedLevelTargetAndEscapedMessage) {
    EXPECT_EQ(nv::app::format_log_line(kNoonJan31, Level::Info, "NembraViewer3::audio", "started"),
              "2025-01-31T12:34:56.789012Z  INFO NembraViewer3::audio: started\n");
    EXPECT_EQ(nv::app::format_log_line(kNoonJan31, Level::Error, "NembraViewer3", "a\nb\x1b[31m"),
              "2025-01-31T12:34:56.789012Z ERROR NembraViewer3: a\\nb\\x1b[31m\n");
    EXPECT_EQ(nv::app::daily_log_name(nv::app::utc_day(kNoonJan31)), "nembra.log.2025-01-31");
}

TEST(LogWriter, AppliesTheFilterBeforeWriting) {
    nv::test::TempDir dir;
    nv::core::ManualClock clock(kNoonJan31);
    auto writer = LogWriter::start(dir.path(), {.clock = &clock});
    ASSERT_TRUE(writer) << writer.error().text;
    struct Case {
        Level level;
        const char* target;
        bool written;
    };
    const Case cases[] = {
        {Level::Info, "tempo_sync::discovery", false},
        {Level::Warn, "tempo_sync::discovery", true},
        {Level::Info, "wgpu_core", false},
        {Level::Warn, "wgpu_core", true},
        {Level::Info, "naga::back", false},
        {Level::Info, "NembraViewer3::networking", true},
        {Level::Debug, "NembraViewer3::networking", false},
        {Level::Trace, "NembraViewer3", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        (*writer)->write(event(cases[i].level, cases[i].target, "case " + std::to_string(i)));
    (*writer)->stop();

    const std::string text = nv::test::read_file(dir / "nembra.log.2025-01-31");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string expected = std::string(cases[i].target) + ": case " + std::to_string(i) + "\n";
        EXPECT_EQ(text.find(expected) != std::string::npos, cases[i].written) << cases[i].target;
    }
}

TEST(LogWriter, RollsToANewFileAtUtcMidnightWhateverTheLocalZone) {
    // Far east of UTC: the local date is already the next day at 23:59 UTC.
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();

    nv::test::TempDir dir;
    nv::core::ManualClock clock(sys_days{year{2025} / December / 31} + hours{23} + minutes{59} + seconds{59});
    {
        auto writer = LogWriter::start(dir.path(), {.clock = &clock});
        ASSERT_TRUE(writer) << writer.error().text;
        (*writer)->write(event(Level::Info, "NembraViewer3", "before midnight"));
        clock.advance(seconds{2});
        (*writer)->write(event(Level::Warn, "NembraViewer3", "after midnight"));
        (*writer)->write(event(Level::Info, "NembraViewer3", "later"));
    }  // releasing the writer writes out the queue

    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    const auto first = lines_of(nv::test::read_file(dir / "nembra.log.2025-12-31"));
    const auto second = lines_of(nv::test::read_file(dir / "nembra.log.2026-01-01"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], "2025-12-31T23:59:59.000000Z  INFO NembraViewer3: before midnight");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], "2026-01-01T00:00:01.000000Z  WARN NembraViewer3: after midnight");
    EXPECT_EQ(second[1], "2026-01-01T00:00:01.000000Z  INFO NembraViewer3: later");
}

TEST(LogWriter, AppendsToAnExistingDailyFile) {
    nv::test::TempDir dir;
    nv::core::ManualClock clock(kNoonJan31);
    nv::test::write_file(dir / "nembra.log.2025-01-31", "earlier run\n");
    auto writer = LogWriter::start(dir.path(), {.clock = &clock});
    ASSERT_TRUE(writer);
    (*writer)->write(event(Level::Info, "NembraViewer3", "second run"));
    (*writer)->stop();
    const auto lines = lines_of(nv::test::read_file(dir / "nembra.log.2025-01-31"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier run");
}

TEST(LogWriter, FullQueueDropsTheNewestLinesWithoutWaiting) {
    nv::test::TempDir dir;
    nv::core::ManualClock clock(kNoonJan31);
    auto writer = LogWriter::start(dir.path(), {.clock = &clock});
    ASSERT_TRUE(writer);
    LogWriter& w = **writer;
    w.stall_for_test(true);
    constexpr int kCapacity = 128'000;
    const auto begin = steady_clock::now();
    for (int i = 0; i < kCapacity + 500; ++i) w.write(event(Level::Info, "NembraViewer3", "line " + std::to_string(i)));
    const auto took = steady_clock::now() - begin;
    EXPECT_EQ(w.pending(), static_cast<std::size_t>(kCapacity));
    EXPECT_EQ(w.dropped(), 500u);
    // Generous bound: the point is that the caller did not wait for the stalled writer.
    EXPECT_LT(took, seconds{10});

    w.stall_for_test(false);
    w.stop();
    const auto lines = lines_of(nv::test::read_file(dir / "nembra.log.2025-01-31"));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kCapacity));
    EXPECT_TRUE(lines.front().ends_with(": line 0"));
    EXPECT_TRUE(lines.back().ends_with(": line 127999"));
}

TEST(LogWriter, StopWritesOutWhatWasQueuedInOrder) {
    nv::test::TempDir dir;
    nv::core::ManualClock clock(kNoonJan31);
    auto writer = LogWriter::start(dir.path(), {.clock = &clock});
    ASSERT_TRUE(writer);
    (*writer)->stall_for_test(true);
    for (int i = 0; i < 1000; ++i) (*writer)->write(event(Level::Info, "NembraViewer3", std::to_string(i)));
    (*writer)->stall_for_test(false);
    (*writer)->stop();
    (*writer)->write(event(Level::Info, "NembraViewer3", "after stop"));  // dropped, never written
    const auto lines = lines_of(nv::test::read_file(dir / "nembra.log.2025-01-31"));
    ASSERT_EQ(lines.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(lines[i].ends_with(": " + std::to_string(i))) << lines[i];
}

// The installed sink keeps the writer alive until exit, so stop() itself frees the queue: what a
// stuck writer left in it, and lines that come after, are dropped rather than held for good.
TEST(LogWriter, StopEmptiesTheQueueAndDropsLaterLines) {
    nv::test::TempDir dir;
    nv::core::ManualClock clock(kNoonJan31);
    auto writer = LogWriter::start(dir.path(), {.clock = &clock});
    ASSERT_TRUE(writer);
    LogWriter& w = **writer;
    w.write(event(Level::Info, "NembraViewer3", "written"));
    w.stop();
    w.write(event(Level::Info, "NembraViewer3", "after stop"));
    EXPECT_EQ(w.pending(), 0u);
    EXPECT_EQ(w.pending_bytes(), 0u);
    EXPECT_EQ(w.dropped(), 1u);
    EXPECT_EQ(lines_of(nv::test::read_file(dir / "nembra.log.2025-01-31")).size(), 1u);
}

TEST(LogWriter, StopGivesAStuckWriterOneSecondAndGoesOn) {
    nv::test::TempDir dir;
    auto writer = LogWriter::start(dir.path());
    ASSERT_TRUE(writer);
    (*writer)->stall_for_test(true);  // stays stuck: the exit path must not hang on it
    (*writer)->write(event(Level::Info, "NembraViewer3", "never written"));
    const auto begin = steady_clock::now();
    (*writer)->stop();
    const auto took = steady_clock::now() - begin;
    EXPECT_GE(took, milliseconds{900});
    EXPECT_LT(took, seconds{5});
    EXPECT_EQ((*writer)->pending(), 0u);
    (*writer)->stall_for_test(false);
}

TEST(LogWriter, StartFailsWithAClearErrorWhenTheFileCannotBeOpened) {
    nv::test::TempDir dir;
    nv::test::write_file(dir / "not-a-folder", "x");
    auto writer = LogWriter::start(dir / "not-a-folder" / "logs");
    ASSERT_FALSE(writer);
    EXPECT_NE(writer.error().text.find("could not open the log file"), std::string::npos) << writer.error().text;
}

}  // namespace

TEST(LogWriter, QueueIsCappedInBytesAsWellAsLines) {
    nv::test::TempDir dir;
    nv::core::ManualClock clock(kNoonJan31);
    auto writer = LogWriter::start(dir.path(), {.capacity_bytes = 64 << 10, .clock = &clock});
    ASSERT_TRUE(writer);
    LogWriter& w = **writer;
    w.stall_for_test(true);
    // 48 lines of a few KB (a 1 MB text is cut): far below the line cap, above the byte cap.
    const std::string big(1 << 20, 'x');
    for (int i = 0; i < 48; ++i) w.write(event(Level::Info, "NembraViewer3", big));
    EXPECT_GT(w.dropped(), 0u);
    EXPECT_LE(w.pending_bytes(), std::size_t{64} << 10);
    const std::size_t kept = w.pending();
    w.stall_for_test(false);
    w.stop();
    EXPECT_EQ(w.pending_bytes(), 0u);
    EXPECT_EQ(lines_of(nv::test::read_file(dir / "nembra.log.2025-01-31")).size(), kept) << "the oldest are kept";
}

TEST(LogWriter, PastTheDailyCapOneLineSaysSoAndOnlyWarnAndAboveAreWritten) {
    nv::test::TempDir dir;
    nv::core::ManualClock clock(kNoonJan31);
    const nv::app::LogWriterOptions options{.clock = &clock, .daily_cap_bytes = 1000};
    {
        auto writer = LogWriter::start(dir.path(), options);
        ASSERT_TRUE(writer);
        for (int i = 0; i < 40; ++i) (*writer)->write(event(Level::Info, "NembraViewer3", "info " + std::to_string(i)));
        (*writer)->write(event(Level::Warn, "NembraViewer3", "warn after"));
        (*writer)->write(event(Level::Info, "NembraViewer3", "info after"));
        (*writer)->write(event(Level::Error, "NembraViewer3", "error after"));
    }
    {
        // A restart the same day finds its file past the cap.
        auto writer = LogWriter::start(dir.path(), options);
        ASSERT_TRUE(writer);
        (*writer)->write(event(Level::Info, "NembraViewer3", "info after restart"));
        (*writer)->write(event(Level::Warn, "NembraViewer3", "warn after restart"));
        clock.advance(hours{12});
        (*writer)->write(event(Level::Info, "NembraViewer3", "next day"));
    }

    const std::string text = nv::test::read_file(dir / "nembra.log.2025-01-31");
    const std::string cap_line =
        " WARN NembraViewer3: The day's log file has reached 1000 bytes: until the next UTC day only WARN and above "
        "are written";
    const auto [cap_start, after] = lines_from(text, cap_line);
    ASSERT_NE(cap_start, std::string::npos) << text;
    EXPECT_LE(cap_start, 1000u) << "the lines before it fit under the cap";
    const std::vector<std::string> expected = {
        cap_line, " WARN NembraViewer3: warn after",         "ERROR NembraViewer3: error after",
        cap_line, " WARN NembraViewer3: warn after restart",
    };
    EXPECT_EQ(after, expected);
    EXPECT_NE(text.find("INFO NembraViewer3: info 0\n"), std::string::npos);
    EXPECT_EQ(lines_of(nv::test::read_file(dir / "nembra.log.2025-02-01")).size(), 1u) << "a new day starts afresh";
}

TEST(LogWriter, KeepsOnlyTheNewestDailyFilesAndNothingElseIsTouched) {
    nv::test::TempDir dir;
    for (int day = 20; day <= 29; ++day) nv::test::write_file(dir / fmt::format("nembra.log.2025-01-{}", day), "old\n");
    // Named like old daily files, but a date that does not exist, a link and a folder: not ours.
    const std::vector<std::string> others = {"panic.log", "nembra.log.notadate", "nembra.log.2025-01-01.old",
                                             "nembra.log.2020-13-45", "nembra.log.2025-02-30"};
    for (const auto& name : others) nv::test::write_file(dir / name, "other\n");
    std::filesystem::create_symlink("panic.log", dir / "nembra.log.2025-01-01");
    std::filesystem::create_directory(dir / "nembra.log.2025-01-02");
    const auto daily_files = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (nv::app::is_daily_log_name(e.path().filename().string()) && e.is_regular_file() && !e.is_symlink())
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    nv::core::ManualClock clock(kNoonJan31);
    auto writer = LogWriter::start(dir.path(), {.clock = &clock, .kept_files = 4});
    ASSERT_TRUE(writer);
    EXPECT_EQ(daily_files(), (std::vector<std::string>{"nembra.log.2025-01-27", "nembra.log.2025-01-28",
                                                       "nembra.log.2025-01-29", "nembra.log.2025-01-31"}));
    clock.advance(hours{24});
    (*writer)->write(event(Level::Info, "NembraViewer3", "next day"));
    (*writer)->stop();
    EXPECT_EQ(daily_files(), (std::vector<std::string>{"nembra.log.2025-01-28", "nembra.log.2025-01-29",
                                                       "nembra.log.2025-01-31", "nembra.log.2025-02-01"}));
    for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "nembra.log.2025-01-01"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "nembra.log.2025-01-02"));
}

TEST(LogLine, ADailyNameHasADateThatExists) {
    struct Case {
        const char* name;
        bool daily;
    };
    const Case cases[] = {
        {"nembra.log.2025-01-31", true},  {"nembra.log.2024-02-29", true},   {"nembra.log.2025-02-29", false},
        {"nembra.log.2020-13-45", false}, {"nembra.log.2025-00-10", false},  {"nembra.log.2025-04-31", false},
        {"nembra.log.2025-1-310", false}, {"nembra.log.2025-01-31x", false}, {"other.log.2025-01-31", false},
    };
    for (const auto& c : cases) EXPECT_EQ(nv::app::is_daily_log_name(c.name), c.daily) << c.name;
}

// Events from two places in the code (the limit keys on the place, not on the text).
Event event_at(Level level, std::string message, std::source_location where) {
    Event e = event(level, "NembraViewer3", std::move(message));
    e.where = where;
    return e;
}

TEST(LogWriter, PastTheSecondCapWarnAndErrorKeepOneLineAMinuteFromEachPlace) {
    nv::test::TempDir dir;
    nv::core::ManualClock clock(kNoonJan31);
    const auto place_a = std::source_location::current();
    const auto place_b = std::source_location::current();
    auto writer =
        LogWriter::start(dir.path(), {.clock = &clock, .daily_cap_bytes = 1000, .daily_hard_cap_bytes = 3000});
    ASSERT_TRUE(writer);
    const auto file = dir / "nembra.log.2025-01-31";
    const auto written = [&](const std::string& part) {
        for (int i = 0; i < 500; ++i) {
            if (nv::test::read_file(file).find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    };
    for (int i = 0; i < 20; ++i) (*writer)->write(event(Level::Info, "NembraViewer3", "info " + std::to_string(i)));
    for (int i = 0; i < 100; ++i) (*writer)->write(event_at(Level::Warn, "warn " + std::to_string(i), place_a));
    for (int i = 0; i < 10; ++i) (*writer)->write(event_at(Level::Error, "error " + std::to_string(i), place_b));
    // Once a third place's line is in the file, all before it have met the limit at this time.
    (*writer)->write(event_at(Level::Warn, "marker", std::source_location::current()));
    ASSERT_TRUE(written("marker"));
    clock.advance(seconds{59});
    (*writer)->write(event_at(Level::Warn, "warn too soon", place_a));
    clock.advance(seconds{1});
    (*writer)->write(event_at(Level::Warn, "warn a minute on", place_a));
    (*writer)->write(event_at(Level::Error, "error a minute on", place_b));
    (*writer)->write(event_at(Level::Error, "error too soon", place_b));
    (*writer)->stop();

    const std::string text = nv::test::read_file(file);
    const std::string hard_cap =
        " WARN NembraViewer3: The day's log file has reached 3000 bytes: until the next UTC day WARN and ERROR lines "
        "are limited to one a minute from each place";
    auto [line_start, after] = lines_from(text, hard_cap);
    ASSERT_NE(line_start, std::string::npos) << text;
    EXPECT_LE(line_start, 3000u) << "the lines before it fit under the cap";
    int warns_before = 0;
    for (const auto& line : lines_of(text.substr(0, line_start)))
        warns_before += line.find(": warn ") != std::string::npos;
    ASSERT_GT(warns_before, 0);
    // One of place A's lines: the first to meet the limit, which under the race between the
    // writer's thread marking the cap and the callers need not be the first in the queue.
    ASSERT_GE(after.size(), 3u);
    EXPECT_TRUE(after[1].starts_with(" WARN NembraViewer3: warn ")) << after[1];
    EXPECT_GE(std::stoi(after[1].substr(after[1].rfind(' ') + 1)), warns_before);
    EXPECT_TRUE(after[2].starts_with("ERROR NembraViewer3: error ")) << after[2];
    after[1] = "place A";
    after[2] = "place B";
    const std::vector<std::string> expected = {
        hard_cap,
        "place A",
        "place B",
        " WARN NembraViewer3: marker",
        fmt::format(" WARN NembraViewer3: warn a minute on ({} similar lines suppressed)", 100 - warns_before),
        "ERROR NembraViewer3: error a minute on (9 similar lines suppressed)",
    };
    EXPECT_EQ(after, expected);
    EXPECT_EQ(text.find("INFO NembraViewer3: info 19"), std::string::npos) << "past the first cap";
}

TEST(LogWriter, AFailingWriteIsReportedOnceOnStderrAndCounted) {
    nv::test::TempDir dir;
    constexpr rlim_t kLimit = 4096;
    nv::test::write_file(dir / "nembra.log.2025-01-31", std::string(kLimit, 'x'));
    nv::core::ManualClock clock(kNoonJan31);
    auto writer = LogWriter::start(dir.path(), {.clock = &clock});
    ASSERT_TRUE(writer) << writer.error().text;
    // The log file is at the file-size limit, so every write to it fails, as on a full disk;
    // stderr (captured in a fresh file) stays below it.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old;
    none.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    testing::internal::CaptureStderr();
    (*writer)->write(event(Level::Info, "NembraViewer3", "first"));
    for (int i = 0; i < 400 && (*writer)->write_failures() == 0; ++i) std::this_thread::sleep_for(milliseconds(5));
    (*writer)->write(event(Level::Info, "NembraViewer3", "second"));
    (*writer)->stop();
    const std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(err.find("could not write to"), std::string::npos) << err;
    EXPECT_NE(err.find("nembra.log.2025-01-31"), std::string::npos) << err;
    EXPECT_EQ(err.find("could not write to"), err.rfind("could not write to")) << "said once";
    EXPECT_EQ((*writer)->write_failures(), 2u);
}
