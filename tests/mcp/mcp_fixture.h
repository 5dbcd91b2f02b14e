#pragma once
// The shared lists, a recording deck-command receiver and a script engine stand-in for the
// MCP tests.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcp/tool_context.h"
#include "settings/json_reader.h"

namespace nv::test {

// Compiles anything but text containing "syntax error"; can be told to stay silent, to have
// stopped, or to fail the store.
class FakeScripts final : public mcp::ScriptPort {
public:
    std::optional<mcp::Validation> validate(std::string source, mcp::Deadline) override {
        if (silent) return std::nullopt;
        if (source.find("syntax error") != std::string::npos)
            return mcp::Validation{"[string \"cue\"]:1: unexpected symbol near 'error'"};
        return mcp::Validation{};
    }
    std::optional<std::optional<std::string>> read(std::uint32_t cue_id, mcp::Deadline) override {
        if (silent) return std::nullopt;
        std::lock_guard lock(mutex);
        auto it = scripts.find(cue_id);
        if (it == scripts.end()) return std::optional<std::string>{};
        return std::optional<std::string>{it->second};
    }
    std::optional<std::string> last_error(std::uint32_t cue_id) override {
        std::lock_guard lock(mutex);
        auto it = errors.find(cue_id);
        if (it == errors.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::expected<void, std::string>> install(std::uint32_t cue_id, std::string source,
                                                            mcp::Deadline) override {
        if (unconfirmed) return std::nullopt;
        if (stopped) return std::unexpected(std::string("the script engine has stopped"));
        if (save_error) return std::unexpected(*save_error);
        std::lock_guard lock(mutex);
        scripts[cue_id] = std::move(source);
        return std::expected<void, std::string>();
    }

    std::mutex mutex;
    std::map<std::uint32_t, std::string> scripts;
    std::map<std::uint32_t, std::string> errors;
    bool silent = false;
    bool stopped = false;
    bool unconfirmed = false;               // compiles, but the store's outcome never comes
    std::optional<std::string> save_error;  // the store refuses with this text
};

struct McpFixture {
    std::shared_ptr<FakeScripts> scripts = std::make_shared<FakeScripts>();
    core::ChannelPair<msg::DeckCommand> deck = core::make_channel<msg::DeckCommand>();
    mcp::ToolContext ctx;

    McpFixture() {
        ctx.cuelist = std::make_shared<project::SharedCuelist>();
        ctx.setlist = std::make_shared<project::SharedSetlist>();
        ctx.scripts = scripts;
        ctx.deck_commands = deck.sender;
        ctx.engine_wait = std::chrono::milliseconds(50);
    }

    // What the UI thread received since the last call, as short names.
    std::vector<std::string> received() {
        std::vector<std::string> names;
        while (auto command = deck.receiver.try_recv()) {
            if (auto* cues = std::get_if<msg::deck_command::RefreshDeckCues>(&*command))
                names.push_back("deck" + std::to_string(cues->deck));
            else if (std::holds_alternative<msg::deck_command::RefreshCueList>(*command))
                names.push_back("cuelist");
            else if (std::holds_alternative<msg::deck_command::RefreshSetlist>(*command))
                names.push_back("setlist");
            else
                names.push_back("other");
        }
        return names;
    }
};

inline const std::vector<std::string> kCueRefresh = {"deck1", "deck2", "deck3", "deck4", "deck5", "deck6", "cuelist"};
inline const std::vector<std::string> kSetlistRefresh = {"setlist"};

inline settings::JsonValue json(std::string_view text) {
    auto value = settings::parse_json(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : settings::JsonValue{};
}

}  // namespace nv::test
