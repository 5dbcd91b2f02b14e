// extensions.lua: loaded into `user` at creation and on every reload.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/log.h"
#include "engine_fixture.h"

namespace nv::scripting::test {
namespace {

struct Extensions : ::testing::Test {
    void write(const std::string& text) {
        std::filesystem::create_directories(f.config / "scripts");
        nv::test::write_file(f.config / "scripts" / "extensions.lua", text);
    }
    // What a cue script sees.
    std::string probe(const std::string& expression) {
        f.set_script(1, "record(" + expression + ")");
        f.settle_commands();
        f.fire(1);
        f.settle_events();
        auto r = f.records();
        return r.empty() ? std::string("(nothing)") : r.back();
    }
    EngineFixture f{false};
};

TEST_F(Extensions, AbsentFileLogsNothingAndTheScriptsFolderIsMadeAgain) {
    std::filesystem::remove_all(f.config / "scripts");
    log::ScopedCapture logs;
    f.start();
    EXPECT_TRUE(logs.events().empty());
    EXPECT_TRUE(std::filesystem::is_directory(f.config / "scripts"));
    EXPECT_EQ(probe("tostring(user)"), "nil");
}

TEST_F(Extensions, GlobalsOfTheFileLandInUserAndItSeesEveryGlobal) {
    write("function hello() return 'hi' end\nfunction kind() return type(record) end");
    f.start();
    EXPECT_EQ(probe("user.hello(), tostring(hello), user.kind()"), "hi,nil,function");

    // A reload builds a fresh environment.
    write("function bye() return 'bye' end");
    f.reload({});
    EXPECT_EQ(probe("user.bye(), tostring(user.hello)"), "bye,nil");
}

TEST_F(Extensions, ABrokenOrEndlessFileIsLoggedAndStartUpGoesOn) {
    struct Case {
        const char* text;
        std::string message;
    };
    const Case cases[] = {
        {"function (",
         "Failed to load extensions.lua: syntax error: [string \"extensions.lua\"]:1: <name> expected near '('"},
        {"\x1bLua", "Failed to load extensions.lua: syntax error: attempt to load a binary chunk (mode is 't')"},
        {"while true do end",
         "Failed to load extensions.lua: runtime error: stopped: ran longer than 1000 ms (an endless loop?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EngineFixture g(false);
        std::filesystem::create_directories(g.config / "scripts");
        nv::test::write_file(g.config / "scripts" / "extensions.lua", c.text);
        log::ScopedCapture logs;
        const auto start = std::chrono::steady_clock::now();
        g.start();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_TRUE(logs.contains(log::Level::Info, c.message));
        EXPECT_EQ(g.engine->validate_script("return 1").valid, true);
    }
    // A reload that fails keeps the `user` of the last good load.
    write("function hello() return 'hi' end");
    f.start();
    write("function (");
    f.reload({});
    EXPECT_EQ(probe("user.hello()"), "hi");
}

TEST_F(Extensions, AStrayFileWhereAnotherFolderBelongsDoesNotStopTheFile) {
    // Only scripts/ is needed: a file named logs (or cache) in the folder is none of its business.
    nv::test::write_file(f.config / "logs", "not a folder");
    write("function hello() return 'hi' end");
    log::ScopedCapture logs;
    f.start();
    EXPECT_EQ(probe("user.hello()"), "hi");
    EXPECT_FALSE(logs.contains(log::Level::Error, "Failed to resolve extensions path"));
}

TEST_F(Extensions, AFileThatIsNotUtf8IsAReadErrorAndDoesNotRun) {
    write("record('ran') x = '\xff\xfe'");
    log::ScopedCapture logs;
    f.start();
    EXPECT_TRUE(logs.contains(log::Level::Error, "Failed to read extensions.lua: the file is not valid UTF-8 text"));
    EXPECT_EQ(probe("tostring(user)"), "nil");
    EXPECT_EQ(f.records(), (std::vector<std::string>{"nil"}));
}

}  // namespace
}  // namespace nv::scripting::test
