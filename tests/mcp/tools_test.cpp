// The tools' texts, errors and refresh requests, called the way a session calls them.
#include <gtest/gtest.h>

#include <thread>

#include "mcp/call_tool.h"
#include "mcp/tool_catalogue.h"
#include "mcp_fixture.h"
#include "project/text_util.h"
#include "project/workbook.h"
#include "project/workbook_hold.h"
#include "testsupport/temp_dir.h"

namespace nv::test {
namespace {

using mcp::McpMode;

struct Step {
    std::string tool;
    std::string args;
    std::string text;
    bool error;
    std::vector<std::string> refresh;
};

void run(McpFixture& f, const std::vector<Step>& steps, McpMode mode = McpMode::Advanced) {
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tool + " " + step.args);
        const auto outcome = mcp::call_tool(step.tool, json(step.args), mode, f.ctx);
        EXPECT_EQ(outcome.text, step.text);
        EXPECT_EQ(outcome.is_error, step.error);
        EXPECT_EQ(f.received(), step.refresh);
    }
}

const std::vector<std::string> kNone;

TEST(McpCueTools, TextsErrorsAndRefreshes) {
    McpFixture f;
    run(f,
        {
            {"add_cue", R"({"track":"Intro","time":12.5})",
             "Added cue at 12.500s to \"Intro\" (1 cue(s) on this track).", false, kCueRefresh},
            {"list_cues", R"({"track":"Intro"})",
             "1 cue(s) on \"Intro\":\n  id=0 time=12.500s beatgrid=0.000 beat=false label=\n", false, kNone},
            // An integer time; a beatgrid that is not a number counts as 0.
            {"add_cue", R"({"track":"Intro","time":5,"beatgrid":"4"})",
             "Added cue at 5.000s to \"Intro\" (2 cue(s) on this track).", false, kCueRefresh},
            {"add_cue", R"({"track":"Intro","time":-0.0,"beatgrid":-2})",
             "Added cue at 0.000s to \"Intro\" (3 cue(s) on this track).", false, kCueRefresh},
            {"add_cue", R"({"track":"Intro","time":"5"})", "`time` is required and must be a number of seconds", true,
             kNone},
            {"add_cue", R"({"track":"Intro"})", "`time` is required and must be a number of seconds", true, kNone},
            {"add_cue", R"({"track":"Intro","time":-1})", "`time` must be a non-negative, finite number", true, kNone},
            {"add_cue", R"({"track":"Intro","time":1e400})", "`time` must be a non-negative, finite number", true,
             kNone},
            {"add_cue", R"({"track":"Intro","time":1,"beatgrid":-1e999})", "`beatgrid` must be a finite number", true,
             kNone},
            {"add_cue", R"({"track":" \t\u00a0","time":1})", "`track` must not be empty", true, kNone},
            {"add_cue", R"({"track":7,"time":1})", "`track` is required and must be a string", true, kNone},
            {"add_cue", R"([{"track":"Intro","time":1}])", "`track` is required and must be a string", true, kNone},
            // The title is matched byte for byte.
            {"list_cues", R"({"track":"intro"})", "No cues on \"intro\".", false, kNone},
            {"list_cues", R"({"track":"Intro "})", "No cues on \"Intro \".", false, kNone},
            {"list_cues", R"({"track":"Intro"})",
             "3 cue(s) on \"Intro\":\n"
             "  id=2 time=0.000s beatgrid=-2.000 beat=false label=\n"
             "  id=1 time=5.000s beatgrid=0.000 beat=false label=\n"
             "  id=0 time=12.500s beatgrid=0.000 beat=false label=\n",
             false, kNone},
        });
}

TEST(McpCueTools, ChangesAndIdChecks) {
    McpFixture f;
    run(f, {
               {"add_cue", R"({"track":"A","time":1})", "Added cue at 1.000s to \"A\" (1 cue(s) on this track).", false,
                kCueRefresh},
               {"add_cue", R"({"track":"A","time":2})", "Added cue at 2.000s to \"A\" (2 cue(s) on this track).", false,
                kCueRefresh},
               {"add_cue", R"({"track":"B","time":3})", "Added cue at 3.000s to \"B\" (1 cue(s) on this track).", false,
                kCueRefresh},
           });
    const std::string cue_id_text = "`cue_id` is required and must be a non-negative integer";
    run(f, {
               {"remove_cue", R"({"track":"A","cue_id":0.0})", cue_id_text, true, kNone},
               {"remove_cue", R"({"track":"A","cue_id":-3})", cue_id_text, true, kNone},
               {"remove_cue", R"({"track":"A","cue_id":-0})", cue_id_text, true, kNone},
               {"remove_cue", R"({"track":"A","cue_id":1e0})", cue_id_text, true, kNone},
               {"remove_cue", R"({"track":"A","cue_id":"0"})", cue_id_text, true, kNone},
               {"remove_cue", R"({"track":"A","cue_id":18446744073709551616})", cue_id_text, true, kNone},
               {"remove_cue", R"({"cue_id":0})", "`track` is required and must be a string", true, kNone},
               // An id above 32 bits never matches; an id of another track neither.
               {"remove_cue", R"({"track":"A","cue_id":4294967296})",
                "No cue with id 4294967296 on \"A\". Use list_cues to see valid ids.", true, kNone},
               {"remove_cue", R"({"track":"A","cue_id":2})",
                "No cue with id 2 on \"A\". Use list_cues to see valid ids.", true, kNone},
               {"update_cue_time", R"({"track":"Nope","cue_id":0,"time":1})",
                "No cue with id 0 on \"Nope\". Use list_cues to see valid ids.", true, kNone},
               {"update_cue_time", R"({"track":"A","cue_id":0,"time":-5})",
                "`time` must be a non-negative, finite number", true, kNone},
               // Moved past its neighbour: the list stays in time order.
               {"update_cue_time", R"({"track":"A","cue_id":0,"time":9.25})", "Cue 0 on \"A\" moved to 9.250s.", false,
                kCueRefresh},
               {"update_cue_beat", R"({"track":"A","cue_id":0})",
                "`beatgrid` is required and must be a number of beats", true, kNone},
               {"update_cue_beat", R"({"track":"A","cue_id":0,"beatgrid":-16})",
                "Cue 0 on \"A\" beatgrid set to -16.000.", false, kCueRefresh},
               {"update_cue_beat_sync", R"({"track":"A","cue_id":1,"beat_sync":"true"})",
                "`beat_sync` is required and must be true or false", true, kNone},
               {"update_cue_beat_sync", R"({"track":"A","cue_id":1,"beat_sync":true})",
                "Cue 1 on \"A\" now follows the beatgrid.", false, kCueRefresh},
               {"update_cue_beat_sync", R"({"track":"A","cue_id":1,"beat_sync":false})",
                "Cue 1 on \"A\" now follows timecode.", false, kCueRefresh},
               {"list_cues", R"({"track":"A"})",
                "2 cue(s) on \"A\":\n"
                "  id=1 time=2.000s beatgrid=0.000 beat=false label=\n"
                "  id=0 time=9.250s beatgrid=-16.000 beat=false label=\n",
                false, kNone},
               {"remove_cue", R"({"track":"A","cue_id":1})", "Deleted cue 1 from \"A\" (1 cue(s) remaining).", false,
                kCueRefresh},
               {"remove_cue", R"({"track":"A","cue_id":0})", "Deleted cue 0 from \"A\" (0 cue(s) remaining).", false,
                kCueRefresh},
               {"list_cues", R"({"track":"A"})", "No cues on \"A\".", false, kNone},
           });
    // Readers that never wait see every change.
    EXPECT_EQ(f.ctx.cuelist->published.load()->at("B").size(), 1u);
}

TEST(McpCueTools, ConcurrentAddsOnOneTrackBothCount) {
    McpFixture f;
    std::string first, second;
    std::thread a(
        [&] { first = mcp::call_tool("add_cue", json(R"({"track":"T","time":1})"), McpMode::Simple, f.ctx).text; });
    auto ctx2 = f.ctx;
    second = mcp::call_tool("add_cue", json(R"({"track":"T","time":2})"), McpMode::Simple, ctx2).text;
    a.join();
    const bool one_two = first.ends_with("(1 cue(s) on this track).") && second.ends_with("(2 cue(s) on this track).");
    const bool two_one = first.ends_with("(2 cue(s) on this track).") && second.ends_with("(1 cue(s) on this track).");
    EXPECT_TRUE(one_two || two_one) << first << " / " << second;
}

// A held workbook keeps the cue in this session only: the answer says so, and says it no longer
// once the person has let the program replace the file.
TEST(McpCueTools, AnAddOnAHeldWorkbookSaysNothingWillBeSaved) {
    McpFixture f;
    TempDir dir;
    f.ctx.project_file = dir / "project.ods";
    write_file(f.ctx.project_file, "not a workbook");
    project::hold_workbook(f.ctx.project_file, "not a zip archive");
    const auto held = mcp::call_tool("add_cue", json(R"({"track":"A","time":1})"), McpMode::Simple, f.ctx);
    project::release_workbook(f.ctx.project_file);
    EXPECT_FALSE(held.is_error);
    EXPECT_EQ(held.text, "Added cue at 1.000s to \"A\" (1 cue(s) on this track). Nothing will be saved: the workbook "
                         "is held. " +
                             project::held_workbook_text(f.ctx.project_file, "not a zip archive") + ".");
    EXPECT_EQ(mcp::call_tool("add_cue", json(R"({"track":"A","time":2})"), McpMode::Simple, f.ctx).text,
              "Added cue at 2.000s to \"A\" (2 cue(s) on this track).");
}

// Adds past the project's limits are errors naming the limit, and change nothing.
TEST(McpAddTools, AddsPastTheLimitsAreRefusedWithTheLimitsText) {
    McpFixture f;
    for (std::uint64_t i = 0; i < project::kMaxDataRows; ++i) {
        f.ctx.cuelist->manager.add_cue("T", static_cast<double>(i), 0.0);
        f.ctx.setlist->manager.add_track("Song " + std::to_string(i), 0.0);
    }
    const std::string long_title(project::kMaxImportFieldBytes + 1, 'x');
    run(f, {
               {"add_cue", R"({"track":"T","time":1})",
                "Cue not added: the cue list holds 100000 cues, the most a project can hold", true, kNone},
               {"add_setlist_track", R"({"track":"New"})",
                "Track not added to the setlist: the setlist holds 100000 tracks, the most a project can hold", true,
                kNone},
           });
    McpFixture empty;
    run(empty,
        {
            {"add_cue", R"({"track":")" + long_title + R"(","time":1})",
             "Cue not added: a title or label is longer than 65536 bytes, the most a field can hold", true, kNone},
            {"add_setlist_track", R"({"track":")" + long_title + R"("})",
             "Track not added to the setlist: a title or label is longer than 65536 bytes, the most a field "
             "can hold",
             true, kNone},
        });
    EXPECT_EQ(f.ctx.cuelist->manager.index.cue_count, project::kMaxDataRows);
    EXPECT_TRUE(empty.ctx.cuelist->manager.cues.empty());
    EXPECT_TRUE(empty.ctx.setlist->manager.titles.empty());
}

TEST(McpSetlistTools, TextsErrorsAndRefreshes) {
    McpFixture f;
    run(f,
        {
            {"list_setlist_tracks", "{}", "The setlist is empty.", false, kNone},
            {"add_setlist_track", R"({"track":"A"})", "Added \"A\" to the setlist at offset 0.000s (1 track(s) total).",
             false, kSetlistRefresh},
            // A repeat adds nothing, is no error, and still refreshes.
            {"add_setlist_track", R"({"track":"A","offset":9})",
             "Track \"A\" is already in the setlist; nothing added.", false, kSetlistRefresh},
            {"add_setlist_track", R"({"track":"B \"live\"","offset":-2.5})",
             "Added \"B \"live\"\" to the setlist at offset -2.500s (2 track(s) total).", false, kSetlistRefresh},
            {"add_setlist_track", R"({"track":"C","offset":1e999})", "`offset` must be a finite number", true, kNone},
            {"add_setlist_track", R"({"track":""})", "`track` must not be empty", true, kNone},
            {"list_setlist_tracks", R"({"ignored":1})",
             "2 track(s) in the setlist:\n  0: A offset=0.000s\n  1: B \"live\" offset=-2.500s\n", false, kNone},
            {"remove_setlist_track", R"({"track":"a"})",
             "\"a\" is not in the setlist. Use list_setlist_tracks to see exact titles.", true, kNone},
            {"remove_setlist_track", R"({"track":"A"})", "Removed \"A\" from the setlist (1 track(s) remaining).",
             false, kSetlistRefresh},
        },
        McpMode::Advanced);
}

TEST(McpSetlistTools, RemovesTheFirstOfTwoEqualTitlesAndShowsMissingOffsetsAsZero) {
    McpFixture f;
    f.ctx.setlist->manager.titles = {"X", "Y", "X"};
    f.ctx.setlist->manager.times = {1.0, 2.0};
    run(f, {
               {"list_setlist_tracks", "{}",
                "3 track(s) in the setlist:\n  0: X offset=1.000s\n  1: Y offset=2.000s\n  2: X offset=0.000s\n", false,
                kNone},
               {"remove_setlist_track", R"({"track":"X"})", "Removed \"X\" from the setlist (2 track(s) remaining).",
                false, kSetlistRefresh},
           });
    EXPECT_EQ(f.ctx.setlist->manager.titles, (std::vector<std::string>{"Y", "X"}));
}

TEST(McpScriptTools, CompileInstallReadAndEngineFailures) {
    McpFixture f;
    run(f, {{"add_cue", R"({"track":"A","time":1})", "Added cue at 1.000s to \"A\" (1 cue(s) on this track).", false,
             kCueRefresh},
            {"add_cue", R"({"track":"B","time":1})", "Added cue at 1.000s to \"B\" (1 cue(s) on this track).", false,
             kCueRefresh}});
    f.scripts->errors[0] = "attempt to call a nil value";
    run(f, {
               {"get_cue_script", R"({"track":"A","cue_id":0})",
                "Cue 0 on \"A\" has no script.\n\nLast error: attempt to call a nil value", false, kNone},
               {"set_cue_script", R"({"track":"A","cue_id":0})",
                "`script` is required and must be a string of Lua source", true, kNone},
               {"set_cue_script", R"j({"track":"A","cue_id":1,"script":"x()"})j",
                "No cue with id 1 on \"A\". Use list_cues to see valid ids.", true, kNone},
               {"set_cue_script", R"j({"track":"A","cue_id":0,"script":"print('hi')"})j",
                "Saved a 11 char Lua script for cue 0 on \"A\". It runs when the cue fires.", false, kCueRefresh},
               // The length is in UTF-8 bytes.
               {"set_cue_script", R"j({"track":"A","cue_id":0,"script":"print('\u00e9\u00e9')"})j",
                "Saved a 13 char Lua script for cue 0 on \"A\". It runs when the cue fires.", false, kCueRefresh},
               {"set_cue_script", R"j({"track":"A","cue_id":0,"script":"syntax error"})j",
                "Lua script did not compile: [string \"cue\"]:1: unexpected symbol near 'error'", true, kNone},
               {"get_cue_script", R"({"track":"A","cue_id":0})",
                "Script for cue 0 on \"A\":\nprint('\u00e9\u00e9')\n\nLast error: attempt to call a nil value", false,
                kNone},
               {"get_cue_script", R"({"track":"B","cue_id":0})",
                "No cue with id 0 on \"B\". Use list_cues to see valid ids.", true, kNone},
           });
    // An engine that does not answer or cannot take the script is an error, never a success.
    f.scripts->silent = true;
    run(f, {
               {"set_cue_script", R"j({"track":"A","cue_id":0,"script":"x()"})j",
                "Lua script did not compile: the script engine did not answer", true, kNone},
               {"get_cue_script", R"({"track":"A","cue_id":0})",
                "Could not read the script of cue 0: the script engine did not answer.", true, kNone},
           });
    f.scripts->silent = false;
    f.scripts->stopped = true;
    run(f, {{"set_cue_script", R"j({"track":"A","cue_id":0,"script":"x()"})j",
             "Could not save the script for cue 0: the script engine has stopped.", true, kNone}});
    f.scripts->stopped = false;
    f.scripts->unconfirmed = true;
    run(f, {{"set_cue_script", R"j({"track":"A","cue_id":0,"script":"x()"})j",
             "Could not confirm that the script for cue 0 was saved: the script engine did not answer.", true, kNone}});
    // A store that fails is the tool's failure, with the store's reason; the script stays as it was.
    f.scripts->unconfirmed = false;
    f.scripts->save_error = "content.xml would be larger than the limit of 67108864 bytes it can be read back with";
    run(f, {{"set_cue_script", R"j({"track":"A","cue_id":0,"script":"x()"})j",
             "Could not save the script for cue 0: content.xml would be larger than the limit of 67108864 bytes it can "
             "be read back with.",
             true, kNone},
            {"get_cue_script", R"({"track":"A","cue_id":0})",
             "Script for cue 0 on \"A\":\nprint('\u00e9\u00e9')\n\nLast error: attempt to call a nil value", false,
             kNone}});
    f.scripts->save_error.reset();
    f.ctx.scripts = nullptr;
    run(f, {
               {"set_cue_script", R"j({"track":"A","cue_id":0,"script":"x()"})j",
                "Scripting is disabled; enable it in Settings before adding cue scripts.", true, kNone},
               {"get_cue_script", R"({"track":"A","cue_id":0})",
                "Scripting is disabled; enable it in Settings before reading cue scripts.", true, kNone},
           });
}

TEST(McpToolDispatch, AdvancedGateAndUnknownNames) {
    McpFixture f;
    const std::string refusal =
        "`remove_cue` requires Advanced mode. The MCP server is in Simple mode (add-only); the user can change this "
        "in Settings -> Web -> MCP Server.";
    run(f,
        {{"remove_cue", "{}", refusal, true, kNone},
         {"list_cues", R"({"track":"A"})", "No cues on \"A\".", false, kNone}},
        McpMode::Simple);
    run(f, {{"remove_cue", "null", refusal, true, kNone}}, McpMode::Disabled);
    run(f, {{"Add_Cue", R"({"track":"A","time":1})", "Unknown tool: Add_Cue", true, kNone},
            {"", "{}", "Unknown tool: ", true, kNone}});
    EXPECT_EQ(mcp::tools_simple().size(), 4u);
    EXPECT_EQ(mcp::tools_advanced().size(), 7u);
}

}  // namespace
}  // namespace nv::test
