#include "project/script_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "project/fake_dialogs.h"
#include "project/fake_script_editor.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::project;
using nv::project::test::FakeDialogs;
using nv::project::test::FakeEditor;
using nv::test::read_file;
using nv::test::TempDir;
using nv::test::write_file;

TEST(ScriptFiles, NormalizeLoadedScript) {
    const std::string want = "print(1)\nprint(\"    x\")\n";
    for (const std::string text : {"\xEF\xBB\xBF\xEF\xBB\xBFprint(1)\r\nprint(\"\tx\")\r\n",
                                   "print(1)\rprint(\"\tx\")\r", "print(1)\nprint(\"\tx\")\n"})
        EXPECT_EQ(normalize_loaded_script(text), want);
    EXPECT_EQ(normalize_loaded_script("a\xEF\xBB\xBF"), "a\xEF\xBB\xBF");  // only leading marks go
}

TEST(ScriptFiles, StemFromTheEditorTitle) {
    EXPECT_EQ(script_file_stem("Global Script"), "Global Script");
    EXPECT_EQ(script_file_stem("  Cue 3: Drop/Intro?  "), "Cue 3_ Drop_Intro_");
    EXPECT_EQ(script_file_stem("Café_naïve-2 ²"), "Café_naïve-2 ²");
    EXPECT_EQ(script_file_stem(" \t "), "script");
}

TEST(ScriptFiles, LoadPutsTheTextIntoTheEditorAndSubmitsIt) {
    TempDir dir;
    auto dialogs = std::make_shared<FakeDialogs>();
    auto editor = std::make_shared<FakeEditor>();
    write_file(dir / "a.lua", "\xEF\xBB\xBFlocal x = 1\r\n\tprint(x)\r\n");
    dialogs->answers.push_back(dir / "a.lua");
    nv::log::ScopedCapture capture;
    import_lua_script(editor, dialogs);
    EXPECT_EQ(dialogs->asked.at(0).request.filter_name, "Lua scripts");
    EXPECT_EQ(editor->code, "local x = 1\n    print(x)\n");
    EXPECT_EQ(editor->saved, std::vector<std::string>{"-1|example|local x = 1\n    print(x)\n"});
    EXPECT_TRUE(capture.contains(nv::log::Level::Info, "Loaded script from \"" + (dir / "a.lua").string() + "\""));

    // Not UTF-8, or missing: the editor keeps its text and shows the error.
    for (const char* name : {"bad.lua", "missing.lua"}) {
        if (std::string(name) == "bad.lua") write_file(dir / name, "print('\xff')");
        editor->code = "kept";
        dialogs->answers.push_back(dir / name);
        import_lua_script(editor, dialogs);
        EXPECT_EQ(editor->code, "kept");
        EXPECT_TRUE(editor->message.starts_with("Couldn't load " + (dir / name).string() + ": ")) << editor->message;
        EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to load script from \"" + (dir / name).string()));
    }
    EXPECT_EQ(editor->saved.size(), 1u);

    // The window closed while the dialog was open: nothing happens.
    std::weak_ptr<ScriptEditor> gone;
    {
        auto closed = std::make_shared<FakeEditor>();
        gone = closed;
    }
    dialogs->answers.push_back(dir / "a.lua");
    const auto before = capture.events().size();
    import_lua_script(gone, dialogs);
    EXPECT_EQ(capture.events().size(), before);
}

TEST(ScriptFiles, SaveWritesTheCapturedTextAndAddsTheExtension) {
    TempDir dir;
    auto dialogs = std::make_shared<FakeDialogs>();
    auto editor = std::make_shared<FakeEditor>();
    struct Case {
        std::string typed, written;
    };
    for (const auto& c : {Case{"Global Script.lua", "Global Script.lua"}, Case{"myscript", "myscript.lua"},
                          Case{"cue 3.txt", "cue 3.txt"}, Case{".hidden", ".hidden.lua"}}) {
        dialogs->answers.push_back(dir / c.typed);
        export_lua_script("Global Script", "print('\t')\r\n", editor, dialogs);
        EXPECT_EQ(dialogs->asked.back().request.proposed_name, "Global Script.lua");
        EXPECT_EQ(read_file(dir / c.written), "print('\t')\r\n") << c.typed;  // byte for byte
    }
    nv::log::ScopedCapture capture;
    dialogs->answers.push_back(dir / "no-folder" / "x.lua");
    export_lua_script("x", "code", editor, dialogs);
    EXPECT_TRUE(capture.contains(nv::log::Level::Error, "Failed to save script to \""));
    EXPECT_TRUE(editor->message.starts_with("Couldn't save " + (dir / "no-folder" / "x.lua").string() + ": "));
    EXPECT_EQ(editor->code, "old code");
}

}  // namespace
