// The script API's print: tostring of each argument, tab-joined, to the log and the console.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/log.h"
#include "engine_fixture.h"
#include "scripting/script_print.h"

namespace nv::scripting::test {
namespace {

struct Print : ::testing::Test {
    Print() {
        f.use_script_api = true;
        f.start();
    }
    void run(std::uint32_t cue, const std::string& script) {
        f.set_script(cue, script);
        f.settle_commands();
        f.fire(cue);
        f.settle_events();
    }
    std::vector<std::string> printed() {
        std::vector<std::string> out;
        for (const log::Event& e : capture.events())
            if (e.target == log::kSentryIgnore && e.message.starts_with("Lua print")) out.push_back(e.message);
        return out;
    }
    log::ScopedCapture capture;
    EngineFixture f{false};
};

TEST_F(Print, LogsAndWritesTheTabJoinedValues) {
    run(5, "print('a', 1, nil, true)\nprint()\nprint(1.5, 'b\\255c')");
    // An event function of the global script prints under "global", here with nothing to print.
    f.set_script(msg::kGlobalScriptId, "function onBeat() print() end");
    f.settle_commands();
    f.engine->send_script_event(1, msg::script_event::Beat{120.0, 1});
    f.settle_events();
    EXPECT_EQ(printed(), (std::vector<std::string>{"Lua print (cue 5): a\t1\tnil\ttrue", "Lua print (cue 5): ",
                                                   "Lua print (cue 5): 1.5\tb\xEF\xBF\xBD"
                                                   "c",
                                                   "Lua print (global): "}));
    std::vector<std::string> lines;  // without the "[HH:MM:SS] " stamp and the settle runs' lines
    for (const auto& line : f.console.all())
        if (const auto text = line.substr(std::min<std::size_t>(11, line.size())); !text.starts_with("cue 0: "))
            lines.push_back(text);
    EXPECT_EQ(lines, (std::vector<std::string>{"cue 5: a    1    nil    true", "cue 5: ",
                                               "cue 5: 1.5    b\xEF\xBF\xBD"
                                               "c",
                                               "global: "}));
}

// "ppp… (N bytes cut)" keeps a few KB and accounts for every byte of the text.
void expect_cut_print(const std::string& line, std::string_view prefix) {
    EXPECT_LT(line.size(), log::kMaxMessageBytes + 100);
    ASSERT_TRUE(line.starts_with(prefix)) << line.substr(0, 40);
    const std::size_t note = line.find("\u2026 (");
    ASSERT_NE(note, std::string::npos);
    const std::size_t shown = note - prefix.size();
    EXPECT_EQ(line.substr(prefix.size(), shown), std::string(shown, 'p'));
    EXPECT_EQ(line.substr(note), fmt::format("\u2026 ({} bytes cut)", (64u << 10) - shown));
}

TEST_F(Print, ALongTextLeavesAFewKilobytesInTheLogAndTheConsole) {
    // 64 KB: built well inside a run's time limit, also under the sanitizers; the cut does not
    // depend on the size.
    run(5, "print(string.rep('p', 64 * 1024))");
    const auto logged = printed();
    ASSERT_EQ(logged.size(), 1u);
    expect_cut_print(logged[0], "Lua print (cue 5): ");
    const auto lines = f.console.all();
    ASSERT_FALSE(lines.empty());
    expect_cut_print(lines[0].substr(11), "cue 5: ");
}

TEST_F(Print, TostringDecidesAndItsFailuresEndPrintWithNothingWritten) {
    run(6,
        "local t = tostring\n"
        "tostring = function(v) return '<' .. t(v) .. '>' end\n"
        "print(1)\n"
        "tostring = function() return {} end\n"
        "record(select(2, pcall(print, 'x')))\n"
        "tostring = 5\n"
        "record(select(2, pcall(print, 'x')))\n"
        "tostring = t\n"
        "record(select(2, pcall(print, setmetatable({}, {__tostring = function() error('boom', 0) end}))))\n"
        "local many = {} for i = 1, 300 do many[i] = i end\n"
        "print(table.unpack(many))");
    const auto p = printed();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], "Lua print (cue 6): <1>");
    EXPECT_TRUE(p[1].ends_with("\t299\t300"));
    EXPECT_EQ(f.records(), (std::vector<std::string>{"bad argument #1 to 'print' ('tostring' must return a string)",
                                                     "'tostring' must be a function to 'print'", "boom"}));
}

TEST(Utf8Lossy, ReplacesEachBrokenSequenceOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xE2\x82", "a\xEF\xBF\xBD"},                            // cut short: one mark
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xF0\x9F\x8E\xB5!", "\xF0\x9F\x8E\xB5!"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out) << in;
}

}  // namespace
}  // namespace nv::scripting::test
