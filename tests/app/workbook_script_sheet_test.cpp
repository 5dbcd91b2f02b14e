#include "app/workbook_script_sheet.h"

#include <gtest/gtest.h>

#include "project/workbook.h"
#include "testsupport/temp_dir.h"

namespace {

using nv::scripting::ScriptTexts;

TEST(WorkbookScriptSheet, MissingWorkbookReadsAsMissingAndTheFirstSaveStartsOne) {
    nv::test::TempDir dir;
    const auto path = dir.path() / "project.ods";
    const auto sheet = nv::app::workbook_script_sheet(path);
    const auto missing = sheet.read();
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().missing);

    // Deleting from no workbook changes nothing and writes nothing.
    ASSERT_TRUE(sheet.update([](ScriptTexts& t) { return t.erase(4) > 0; }).has_value());
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(sheet
                    .update([](ScriptTexts& t) {
                        t[4] = "x = 1";
                        return true;
                    })
                    .has_value());
    EXPECT_EQ(sheet.read().value(), (ScriptTexts{{4, "x = 1"}}));
    EXPECT_EQ(nv::project::read_scripts_sheet(path).value(), (ScriptTexts{{4, "x = 1"}}));
}

TEST(WorkbookScriptSheet, AnUnreadableWorkbookIsAnErrorAndStaysAsItIs) {
    nv::test::TempDir dir;
    const auto path = dir.path() / "project.ods";
    nv::test::write_file(path, "not a workbook");
    const auto sheet = nv::app::workbook_script_sheet(path);
    const auto read = sheet.read();
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(read.error().missing);
    const auto written = sheet.update([](ScriptTexts& t) { return t.emplace(1, "y").second; });
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().missing);
    EXPECT_EQ(nv::test::read_file(path), "not a workbook");
}

}  // namespace
