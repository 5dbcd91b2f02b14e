#include "project/chat_export.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "project/fake_dialogs.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::project::test::FakeDialogs;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;

TEST(ChatExport, CopiesTheLogByteForByteOrWritesTheHeader) {
    TempDir dir;
    auto dialogs = std::make_shared<FakeDialogs>();
    const auto log = dir / "chat_log.csv";
    EXPECT_EQ(chat_log_header(), "Time (UTC),From,Message\n");

    struct Case {
        const char* name;
        std::optional<std::string> log_bytes;  // absent: no log file
        std::string want;
    };
    const std::string odd = "Time (UTC),From,Message\n2024-03-09,\xff\xfe,\"a,\"\"b\"\"\"\r\n";
    for (const auto& c : {Case{"missing", std::nullopt, chat_log_header()}, Case{"empty", "", chat_log_header()},
                          Case{"not utf-8", odd, odd}}) {
        if (c.log_bytes)
            write_file(log, *c.log_bytes);
        else
            fs::remove(log);
        write_file(dir / "out.csv", "older content that must go");
        dialogs->answers.push_back(dir / "out.csv");
        nv::log::ScopedCapture capture;
        export_chat_log(dialogs, log);
        EXPECT_EQ(read_file(dir / "out.csv"), c.want) << c.name;
        EXPECT_TRUE(capture.contains(nv::log::Level::Info, "Exported chat log to \"" + (dir / "out.csv").string()))
            << c.name;
    }
}

TEST(ChatExport, ProposedNameFailuresAndCancel) {
    TempDir dir;
    auto dialogs = std::make_shared<FakeDialogs>();
    // Noon UTC on 9 March 2024 is the same date in any zone within twelve hours of UTC.
    nv::core::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'709'985'600)));
    nv::log::ScopedCapture capture;
    export_chat_log(dialogs, dir / "chat_log.csv", clock);
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].request.proposed_name, "chat-2024-03-09.csv");
    EXPECT_EQ(dialogs->asked[0].request.filter_name, "CSV Files");
    EXPECT_FALSE(dialogs->asked[0].request.start_folder.has_value());
    EXPECT_TRUE(capture.events().empty());

    dialogs->answers.push_back(dir / "a.csv");
    export_chat_log(dialogs, std::nullopt, clock);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to export chat log to \"" + (dir / "a.csv").string() +
                                                            "\": no config directory"));
    fs::create_directory(dir / "folder.csv");  // unreadable as a file
    dialogs->answers.push_back(dir / "b.csv");
    export_chat_log(dialogs, dir / "folder.csv", clock);
    EXPECT_FALSE(fs::exists(dir / "a.csv"));
    EXPECT_FALSE(fs::exists(dir / "b.csv"));
    // Each failure is shown as well as logged; the cancel above showed nothing.
    ASSERT_EQ(dialogs->errors.size(), 2u);
    EXPECT_EQ(dialogs->errors[0], std::make_pair(std::string("Export failed"),
                                                 "Failed to export chat log to \"" + (dir / "a.csv").string() +
                                                     "\": no config directory"));
    EXPECT_EQ(dialogs->errors[1].first, "Export failed");
}

}  // namespace
