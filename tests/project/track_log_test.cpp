#include "project/track_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "testsupport/peer_skip.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;

struct Logger {
    explicit Logger(const fs::path& file) {
        logger.file = file;
        logger.clock = &clock;
        logger.enabled = true;
    }
    nv::core::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123))};
    TrackLogger logger;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

TEST(TrackLog, RecordsAreWrittenInBatchesInOrder) {
    TempDir dir;
    Logger l(dir / "track_log.jsonl");
    l.logger.enabled = false;
    record_track_event(l.logger, "Off", "", "", 1);
    forward_track_event(l.logger);
    EXPECT_FALSE(fs::exists(dir / "track_log.jsonl"));  // nothing pending: file never touched

    l.logger.enabled = true;
    record_track_event(l.logger, "A", "X", "Y", 2);
    l.clock.advance(std::chrono::milliseconds(1500));
    record_track_event(l.logger, "B", "", "", 5);
    record_track_event(l.logger, "C", "", "", 2);
    EXPECT_FALSE(fs::exists(dir / "track_log.jsonl"));
    forward_track_event(l.logger);
    EXPECT_TRUE(l.logger.pending.empty());
    const auto lines = lines_of(read_file(dir / "track_log.jsonl"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              R"({"title":"A","artist":"X","album":"Y","event":"track_changed_deck_2","timestamp":1700000000123})");
    EXPECT_NE(lines[1].find(R"("event":"track_changed_deck_5","timestamp":1700000001623})"), std::string::npos);
    EXPECT_NE(lines[2].find("track_changed_deck_2"), std::string::npos);

    // Switching off drops what is pending.
    record_track_event(l.logger, "Lost", "", "", 1);
    set_track_logging(l.logger, false);
    set_track_logging(l.logger, true);
    forward_track_event(l.logger);
    EXPECT_EQ(lines_of(read_file(dir / "track_log.jsonl")).size(), 3u);
}

TEST(TrackLog, UnopenableFileKeepsRecordsPending) {
    TempDir dir;
    Logger l(dir / "missing-folder" / "track_log.jsonl");
    nv::log::ScopedCapture capture;
    record_track_event(l.logger, "A", "", "", 1);
    record_track_event(l.logger, "B", "", "", 2);
    log_track_event(l.logger);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to open log file: "));
    EXPECT_EQ(l.logger.pending.size(), 2u);
    fs::create_directory(dir / "missing-folder");
    log_track_event(l.logger);
    const auto events = read_track_events(*l.logger.file, 0, UINT64_MAX);
    ASSERT_TRUE(events.has_value());
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].title, "A");
    EXPECT_EQ((*events)[1].title, "B");
}

// A FIFO at the log's path must never hold the UI thread: every call returns with an error.
TEST(TrackLog, AFifoAtThePathIsRefusedWithoutWaiting) {
    TempDir dir;
    Logger l(dir / "track_log.jsonl");
    ASSERT_EQ(::mkfifo(l.logger.file->c_str(), 0600), 0);
    const auto returns = [&](auto call) {
        auto pending = std::async(std::launch::async, call);
        if (pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
        // Let the stuck call return so the test can end.
        const int both = ::open(l.logger.file->c_str(), O_RDWR | O_CLOEXEC);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (both >= 0) ::close(both);
        pending.wait();
        return false;
    };
    nv::log::ScopedCapture capture;
    record_track_event(l.logger, "A", "", "", 1);
    EXPECT_TRUE(returns([&] { log_track_event(l.logger); })) << "flush";
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to open log file: not a regular file"));
    EXPECT_EQ(l.logger.pending.size(), 1u);
    EXPECT_TRUE(returns([&] { clear_track_log(l.logger.file); })) << "clear";
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to clear logs: not a regular file"));
    EXPECT_TRUE(returns([&] { EXPECT_FALSE(read_track_events(*l.logger.file, 0, UINT64_MAX)); })) << "read";
}

TEST(TrackLog, ClearEmptiesTheFileAndKeepsPending) {
    TempDir dir;
    Logger l(dir / "track_log.jsonl");
    record_track_event(l.logger, "A", "", "", 1);
    log_track_event(l.logger);
    record_track_event(l.logger, "B", "", "", 1);
    nv::log::ScopedCapture capture;
    clear_track_log(l.logger.file);
    EXPECT_TRUE(capture.contains(nv::log::Level::Info, "Cleared track logs"));
    EXPECT_EQ(read_file(dir / "track_log.jsonl"), "");
    log_track_event(l.logger);
    EXPECT_EQ(read_track_events(*l.logger.file, 0, UINT64_MAX).value().at(0).title, "B");
    clear_track_log(dir / "no" / "track_log.jsonl");
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to clear logs: "));
}

// Each line must equal Python's own compact, non-ASCII-preserving dump of itself.
TEST(TrackLog, LinesMatchPythonJsonDumps) {
    if (::access("/usr/bin/python3", X_OK) != 0) NV_SKIP_WITHOUT_PEER() << "no /usr/bin/python3";
    TempDir dir;
    Logger l(dir / "track_log.jsonl");
    const std::vector<std::string> titles = {"plain",
                                             "a,b \"quoted\" \\ back/slash",
                                             "line\nbreak\r\ttab",
                                             std::string("nul\0byte", 8),
                                             "\x01\x08\x0c\x1f\x7f",
                                             "caf\xC3\xA9 \xF0\x9F\x8E\xB5 \xE2\x80\xA8 \xEF\xBB\xBF",
                                             "",
                                             "<script>&amp;"};
    for (std::size_t i = 0; i < titles.size(); ++i)
        record_track_event(l.logger, titles[i], titles[titles.size() - 1 - i], "album",
                           static_cast<std::uint8_t>(i % 6 + 1));
    log_track_event(l.logger);
    const std::string script =
        "import json,sys\n"
        "bad=0\n"
        "for raw in open(sys.argv[1],encoding='utf-8',newline='\\n').read().split('\\n')[:-1]:\n"
        "    if json.dumps(json.loads(raw),separators=(',',':'),ensure_ascii=False)!=raw: bad+=1; print(raw)\n"
        "print('bad',bad)\n";
    write_file(dir / "check.py", script);
    const std::string cmd = "/usr/bin/python3 " + (dir / "check.py").string() + " " + l.logger.file->string();
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(out, "bad 0\n");
    // And the reader gives every text back unchanged.
    const auto events = read_track_events(*l.logger.file, 0, UINT64_MAX).value();
    ASSERT_EQ(events.size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(events[i].title, titles[i]);
}

TEST(TrackLog, ReaderSkipsMalformedLinesAndKeepsTheRange) {
    TempDir dir;
    const std::string good = R"({"title":"T","artist":"A","album":"B","event":"track_changed_deck_1","timestamp":)";
    const std::string file = good +
                             "100}\r\n"                 // Windows line end
                             "\n   \n\t\xE2\x80\x83\n"  // blank lines
                             R"({"timestamp":200,"event":"e","album":"","artist":"","title":"any order","extra":[1,2]})"
                             "\n"
                             R"(["array","a","b","e",300])"
                             "\n" +
                             good + "150,\"title\":\"twice\"}\n" +  // duplicate key
                             R"({"title":"x","artist":"a","album":"b","event":"e"})"
                             "\n"  // missing key
                             + good + "-1}\n" + good + "1.5}\n" + good + "1} trailing\n" +
                             R"({"title":"bad )"
                             "\xC3\x28"
                             R"(","artist":"","album":"","event":"e","timestamp":250})"
                             "\n"                              // not UTF-8
                             + good + "400}\n" + good + "50";  // truncated last line
    write_file(dir / "log.jsonl", file);
    nv::log::ScopedCapture capture;
    const auto all = read_track_events(dir / "log.jsonl", 0, UINT64_MAX);
    ASSERT_TRUE(all.has_value());
    std::vector<std::uint64_t> stamps;
    for (const auto& e : *all) stamps.push_back(e.timestamp);
    EXPECT_EQ(stamps, (std::vector<std::uint64_t>{100, 200, 300, 400}));
    EXPECT_EQ((*all)[1].title, "any order");
    EXPECT_EQ((*all)[2].title, "array");
    std::size_t warnings = 0;
    for (const auto& e : capture.events())
        if (e.level == nv::log::Level::Warn && e.message.starts_with("Skipping malformed log line: ")) {
            ++warnings;
            EXPECT_NE(e.message.find(" at line 1 column "), std::string::npos) << e.message;
        }
    EXPECT_EQ(warnings, 7u);

    // Both bounds are included.
    const auto range = read_track_events(dir / "log.jsonl", 200, 300).value();
    ASSERT_EQ(range.size(), 2u);
    EXPECT_EQ(read_track_events(dir / "log.jsonl", 300, 300).value().size(), 1u);
    EXPECT_FALSE(read_track_events(dir / "none.jsonl", 0, 1).has_value());
}

}  // namespace
