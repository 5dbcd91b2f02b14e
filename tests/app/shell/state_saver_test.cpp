#include "app/state_saver.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/log.h"
#include "platform/files.h"
#include "settings/state_file.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace nv::app {
namespace {

using namespace std::chrono_literals;

struct Fixture {
    nv::test::TempDir dir;
    std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
    std::filesystem::path path = dir / "state.json";

    void change(auto edit) {
        std::lock_guard lock(state->mutex);
        edit(state->value);
    }
    std::optional<settings::PersistentState> on_disk() const {
        auto text = platform::read_file(path);
        if (!text) return std::nullopt;
        auto parsed = settings::parse_state(*text);
        return parsed ? std::optional(*parsed) : std::nullopt;
    }
    settings::PersistentState held() const {
        std::lock_guard lock(state->mutex);
        return state->value;
    }
};

// Whoever changes the record, the next look writes it, and a look with nothing changed writes nothing.
TEST(StateSaver, EachChangeOfAnyFieldIsWrittenAtTheNextLookAndNothingElse) {
    Fixture f;
    StateLook look(f.state, f.path, settings::state_to_json(f.held()));
    const auto t = std::chrono::steady_clock::now();
    EXPECT_FALSE(look.look(t));
    EXPECT_FALSE(std::filesystem::exists(f.path)) << "the file holds the state as it started";
    const std::function<void(settings::PersistentState&)> edits[] = {
        [](auto& s) { s.extra_deck_assignments[0] = 4; },  // a player pick
        [](auto& s) { s.sources[2] = 0xC0A80105; },        // a source pick
        [](auto& s) { std::swap(s.deck_assignments[0], s.deck_assignments[1]); },
        [](auto& s) { s.mixer_source = settings::kLocalSource; },
        [](auto& s) { s.chat_username = "DJ"; },
        [](auto& s) {
            s.open_windows.push_back({"deck5", {}, 10, 20, 800, 400, false});
        },
    };
    for (const auto& edit : edits) {
        f.change(edit);
        EXPECT_TRUE(look.look(t));
        EXPECT_EQ(f.on_disk(), f.held());
        EXPECT_FALSE(look.look(t));
    }
}

TEST(StateSaver, AFailedWriteIsTriedAgainLaterNotAtEveryLook) {
    Fixture f;
    f.path = f.dir / "missing" / "state.json";
    StateLook look(f.state, f.path, settings::state_to_json(f.held()));
    const auto t = std::chrono::steady_clock::now();
    log::ScopedCapture logs;
    f.change([](auto& s) { s.project_name = "Show"; });
    EXPECT_FALSE(look.look(t));
    const auto failed = logs.events().size();
    EXPECT_TRUE(logs.contains(log::Level::Error, "Failed to create state file"));
    EXPECT_FALSE(look.look(t + 1s));
    EXPECT_EQ(logs.events().size(), failed) << "no retry, no line, before the retry is due";
    std::filesystem::create_directories(f.path.parent_path());
    EXPECT_TRUE(look.look(t + kStateRetryPeriod));
    EXPECT_EQ(f.on_disk(), f.held());
}

TEST(StateSaver, ItsThreadWritesAChangeSoonAndItsEndWritesTheLastOne) {
    Fixture f;
    {
        auto saver = StateSaver::start(f.state, f.path, 20ms);
        ASSERT_TRUE(saver) << saver.error().text;
        f.change([](auto& s) { s.deck_assignments[3] = 6; });
        EXPECT_TRUE(nv::test::eventually([&] { return f.on_disk() == f.held(); }, 2s));
        f.change([](auto& s) { s.project_name = "Last"; });
    }
    EXPECT_EQ(f.on_disk(), f.held());
}

}  // namespace
}  // namespace nv::app
