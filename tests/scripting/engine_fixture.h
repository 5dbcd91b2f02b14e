#pragma once
// A running script engine over an in-memory scripts sheet, with two test functions in the VM:
// record(...) notes its arguments, print(...) writes a console line as the script API's print does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <lua.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bus/mediator.h"
#include "scripting/script_engine.h"
#include "testsupport/temp_dir.h"

namespace nv::scripting::test {

struct FakeSheet {
    std::mutex mutex;
    ScriptTexts texts;
    bool missing = false;
    bool broken = false;
    int writes = 0;

    ScriptSheet port() {
        return ScriptSheet{[this]() -> std::expected<ScriptTexts, SheetError> {
                               std::lock_guard lock(mutex);
                               if (broken) return std::unexpected(SheetError{false, "unreadable workbook"});
                               if (missing) return std::unexpected(SheetError{true, "no such file"});
                               return texts;
                           },
                           [this](const std::function<bool(ScriptTexts&)>& edit) -> std::expected<void, SheetError> {
                               std::lock_guard lock(mutex);
                               if (broken) return std::unexpected(SheetError{false, "unreadable workbook"});
                               ScriptTexts copy = missing ? ScriptTexts{} : texts;
                               if (!edit(copy)) return {};
                               texts = std::move(copy);
                               missing = false;
                               ++writes;
                               return {};
                           }};
    }
    std::optional<std::string> text(std::uint32_t id) {
        std::lock_guard lock(mutex);
        auto it = texts.find(id);
        return it == texts.end() ? std::nullopt : std::optional(it->second);
    }
};

class Lines {
public:
    void add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        cv_.notify_all();
    }
    // Waits until at least n lines arrived; the lines so far.
    std::vector<std::string> wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit, [&] { return lines_.size() >= n; });
        return lines_;
    }
    // Waits until a line equal to `line` arrived.
    bool wait_for_line(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

// The arguments as tostring gives them, joined by ",".
inline int record_function(lua_State* L) {
    auto* lines = static_cast<Lines*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        luaL_tolstring(L, i, nullptr);
        if (i < n) lua_pushliteral(L, ",");
    }
    lua_concat(L, n == 0 ? 0 : 2 * n - 1);
    lines->add(lua_tostring(L, -1));
    return 0;
}

inline int print_function(lua_State* L) {
    auto* console = static_cast<const ConsoleSlot*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        luaL_tolstring(L, i, nullptr);
        if (i < n) lua_pushliteral(L, "\t");
    }
    lua_concat(L, n == 0 ? 0 : 2 * n - 1);
    console->emit(format_console_line(current_run().context, lua_tostring(L, -1)));
    return 0;
}

// True while onDeckSelected runs.
inline int in_deck_selected_function(lua_State* L) {
    auto* flag = static_cast<std::atomic<bool>*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushboolean(L, flag->load());
    return 1;
}

// Where the engine's output functions send, held by the test: a bounded network queue as the
// program's, a MIDI output that counts as connected, a running event bus and the deck numbers.
// `outputs` is for EngineFixture::outputs; the engine is to end before these do.
struct OutputFakes {
    OutputFakes(std::size_t network_queue, std::size_t midi_queue) {
        auto network_channel = core::make_bounded_channel<msg::NetworkCommand>(network_queue);
        auto midi_channel = core::make_bounded_channel<msg::MidiOutMessage>(midi_queue);
        network = std::move(network_channel.receiver);
        midi = std::move(midi_channel.receiver);
        bus.emplace(bus::BusRuntime::start().value());
        outputs = {std::move(network_channel.sender),
                   std::move(midi_channel.sender),
                   connected,
                   bus->mediator(),
                   deck_count,
                   live_deck};
    }

    std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<std::uint8_t>> deck_count = std::make_shared<std::atomic<std::uint8_t>>(4);
    std::shared_ptr<std::atomic<std::uint8_t>> live_deck = std::make_shared<std::atomic<std::uint8_t>>(1);
    core::Receiver<msg::NetworkCommand> network;
    core::Receiver<msg::MidiOutMessage> midi;
    std::optional<bus::BusRuntime> bus;
    ScriptOutputs outputs;
};

struct EngineFixture {
    explicit EngineFixture(bool start = true) {
        if (start) this->start();
    }
    void start() {
        ScriptEngineOptions options;
        options.sheet = sheet.port();
        options.config_dir = [dir = config.path()] { return std::optional(dir); };
        options.outputs = outputs;
        options.api = [this](const ApiHandles& handles) {
            std::vector<ApiFunction> api{{"record", record_function, &recorded},
                                         {"print", print_function, const_cast<ConsoleSlot*>(handles.console)},
                                         {"inDeckSelected", in_deck_selected_function, handles.in_deck_selected}};
            api.insert(api.end(), extra_api.begin(), extra_api.end());
            if (use_script_api) {
                const auto real = default_script_api(handles);
                api.insert(api.end(), real.begin(), real.end());
            }
            return api;
        };
        if (!load_builtin_libraries) options.libraries.clear();
        engine = create_lua_vm(std::move(options)).value();
        engine->set_console_listener([this](const std::string& line) { console.add(line); });
        engine->set_error_listener(
            [this](std::uint32_t id, const std::string& text) { errors.add(std::to_string(id) + "|" + text); });
    }
    void command(msg::ScriptCommand c) { ASSERT_TRUE(engine->commands().send(std::move(c))); }
    void set_script(std::uint32_t id, std::string text) {
        command(msg::script_command::SetScript{id, std::move(text)});
    }
    void reload(std::vector<std::uint32_t> ids) { command(msg::script_command::ReloadScripts{std::move(ids)}); }
    void remove(std::uint32_t id) { command(msg::script_command::DeleteScript{id}); }
    // Waits until the command thread has handled everything sent before.
    void settle_commands() { (void)engine->validate_script(""); }
    void fire(std::uint32_t id) {
        ASSERT_TRUE(engine->events().send(msg::ScriptEvent{std::nullopt, msg::script_event::RunCueScript{id}}));
    }
    // Waits until the event thread has handled everything sent before.
    void settle_events() {
        const std::string marker = "settled " + std::to_string(++settles);
        ASSERT_TRUE(engine->events().send(
            msg::ScriptEvent{std::nullopt, msg::script_event::RunFromEditor{"record('" + marker + "')", 0}}));
        ASSERT_TRUE(recorded.wait_for_line(marker));
    }
    // What record() saw, without the settle markers.
    std::vector<std::string> records() {
        std::vector<std::string> out;
        for (auto& r : recorded.all())
            if (!r.starts_with("settled ")) out.push_back(r);
        return out;
    }
    std::optional<std::string> error_of(std::uint32_t id) {
        auto e = engine->script_last_error(id);
        if (!e) return e;
        // "[HH:MM:SS] " in front.
        EXPECT_GE(e->size(), 11u);
        EXPECT_EQ((*e)[0], '[');
        EXPECT_EQ(e->substr(9, 2), "] ");
        return e->substr(11);
    }

    // Set before start(): further native functions, and whether the engine loads its built-in
    // libraries as it does by default.
    std::vector<ApiFunction> extra_api;
    bool load_builtin_libraries = false;
    // Whether the engine's own API functions replace the test ones of the same name.
    bool use_script_api = false;
    // Where the engine's output functions send.
    ScriptOutputs outputs;

    nv::test::TempDir config;
    FakeSheet sheet;
    Lines recorded, console, errors;
    int settles = 0;
    std::shared_ptr<ScriptEngine> engine;
};

}  // namespace nv::scripting::test
