#include "project/export_failed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "core/log.h"
#include "project/fake_dialogs.h"
#include "project/project_transfer.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::project::test::FakeDialogs;
using nv::test::TempDir;

// Export Project and Export cue list tell the person who asked when the write failed, in the
// dialog the Set List's export shows, and say nothing when it worked.
TEST(ExportFailed, ProjectAndCueListExportsShowTheirFailedWrite) {
    TempDir dir;
    auto files = std::make_shared<ProjectFiles>();
    files->cuelist = std::make_shared<SharedCuelist>();
    files->setlist = std::make_shared<SharedSetlist>();
    files->meta = std::make_shared<ProjectMeta>();
    files->project_file = dir / "project.ods";
    files->documents_dir = dir.path();
    files->cuelist->manager.add_cue("Intro", 1.5, 4);
    files->setlist->manager.add_track("Intro", 0);
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<FileDialogs>)> start;
        fs::path chosen;
        std::string file_name;  // as the dialog names it
        std::string logged;
    };
    const Case cases[] = {
        {"project", [&](auto d) { export_project(files, d); }, dir / "missing" / "show.ods", "show.ods",
         "Failed to export project to "},
        {"cue list", [&](auto d) { export_cue_list(files, d); }, dir / "missing" / "cues.csv", "cues.ods",
         "Failed to export cuelist to "},
        {"project, a name that is not UTF-8", [&](auto d) { export_project(files, d); }, dir / "show\xff.ods",
         "the file", "Export path is not valid UTF-8: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialogs = std::make_shared<FakeDialogs>();
        nv::log::ScopedCapture capture;
        dialogs->answers.push_back(c.chosen);
        c.start(dialogs);
        EXPECT_TRUE(capture.contains(nv::log::Level::Error, c.logged));
        // The log line names the file and says why, as the dialog does.
        if (c.file_name != "the file") {
            const auto events = capture.events();
            const auto line = std::find_if(events.begin(), events.end(),
                                           [&](const nv::log::Event& e) { return e.message.starts_with(c.logged); });
            ASSERT_NE(line, events.end());
            const std::string named = c.file_name + "\": ";
            const auto at = line->message.find(named);
            ASSERT_NE(at, std::string::npos) << line->message;
            EXPECT_GT(line->message.size(), at + named.size()) << line->message;
        }
        ASSERT_EQ(dialogs->errors.size(), 1u);
        EXPECT_EQ(dialogs->errors[0].first, "Export failed");
        const std::string text = dialogs->errors[0].second;
        EXPECT_EQ(text.substr(0, text.find(':') + 2), "Couldn't save " + c.file_name + ": ");
        EXPECT_GT(text.size(), text.find(':') + 2) << "the dialog says why";
    }
    // Written: no dialog.
    auto dialogs = std::make_shared<FakeDialogs>();
    dialogs->answers = {dir / "show.ods", dir / "cues.ods"};
    export_project(files, dialogs);
    export_cue_list(files, dialogs);
    EXPECT_TRUE(fs::exists(dir / "show.ods"));
    EXPECT_TRUE(fs::exists(dir / "cues.ods"));
    EXPECT_TRUE(dialogs->errors.empty());
}

}  // namespace
