#include <gtest/gtest.h>

#include "scripting/event_handlers.h"

namespace nv::scripting {
namespace {

TEST(DuplicateEventHandlers, OnlyTopLevelPlainDefinitionsCount) {
    struct Case {
        const char* source;
        std::optional<std::string> warning;
    };
    const std::string beat_twice =
        "onBeat is defined 2 times (lines 1, 5), but only the last one runs: handle every case in one onBeat";
    const Case cases[] = {
        {"function onBeat() end\n\n\n\nfunction onBeat() end", beat_twice},
        {"function onBeat() end\nfunction onMeta() end\n\n\nonBeat = function() end", beat_twice},
        {"function onBeat() end", std::nullopt},
        {"local function onBeat() end\nfunction onBeat() end", std::nullopt},
        {"local onBeat = function() end\nfunction onBeat() end", std::nullopt},
        {"function M.onBeat() end\nfunction M:onBeat() end\nfunction onBeat() end", std::nullopt},
        {"function f() function onBeat() end end\ndo function onBeat() end end\nfunction onBeat() end", std::nullopt},
        {"onBeat = 5\nonBeat = function() end", std::nullopt},
        {"function helper() end\nfunction helper() end", std::nullopt},
        {"x, onLive = 1, function() end\nfunction onLive() end\nfunction onLive() end",
         "onLive is defined 3 times (lines 1, 2, 3), but only the last one runs: handle every case in one onLive"},
        {"function onDeckSelected() end\nfunction onMeta() end\nfunction onDeckSelected() end\nfunction onMeta() end",
         "onMeta is defined 2 times (lines 2, 4), but only the last one runs: handle every case in one onMeta; "
         "onDeckSelected is defined 2 times (lines 1, 3), but only the last one runs: handle every case in one "
         "onDeckSelected"},
    };
    for (const auto& c : cases) EXPECT_EQ(check_duplicate_event_handlers(c.source), c.warning) << c.source;
}

}  // namespace
}  // namespace nv::scripting
