#pragma once
// The time limit without a per-instruction cost. While a run is within its time no hook is set;
// the engine's watchdog, armed for the run's deadline, says when the deadline has passed, a count
// hook goes on the state running Lua (the way Lua's own interpreter handles an interrupt), and
// that hook raises the limit error. Coroutines run on states of their own, so the wrappers of
// coroutine.resume, wrap and close tell the watch which state runs.
//
// The watchdog's thread touches no Lua state it cannot keep alive. It sets the expired flag and
// the main state's hook (the main state lives as long as the VM); the Lua thread puts the hook on
// every state it switches to while the flag is set. A coroutine already running when the flag is
// set (one that loops and never comes back) runs no instruction of any other state, so the
// watchdog sets its hook too, but only while it holds it: between its look at the running state
// and the end of its action the Lua thread cannot switch away from that state (running() waits),
// and a state that runs is referenced from its resumer's frame, so it cannot end or be collected.
#include <atomic>
#include <chrono>
#include <optional>

#include "core/clock.h"
#include "platform/watchdog.h"

struct lua_State;

namespace nv::scripting {

class RunWatch {
public:
    RunWatch(lua_State* main, const core::Clock& clock);

    // What an outer run had armed, for a run nested inside it.
    struct Outer {
        std::optional<std::chrono::steady_clock::time_point> deadline;
        bool expired = false;
        lua_State* running = nullptr;
    };
    // Arms the watchdog for a run on the main state that passes its limit at `deadline`.
    Outer begin(std::chrono::steady_clock::time_point deadline);
    // Disarms (or re-arms for the outer run) and takes the hook off the main state.
    void end(const Outer& outer);

    // `L` runs Lua from now on (a coroutine resumed, or its resumer once it returns). Returns
    // once the watchdog no longer acts on the state that ran before, so that state may end.
    void running(lua_State* L);
    // The deadline of the run in progress has passed (the watchdog said so).
    bool expired() const { return expired_.load(); }
    // The hook found on a state while no run has expired: it was left from an earlier run.
    void drop_stale_hook(lua_State* L);
    // Lets the watchdog look at the clock now, for a clock that moves in steps.
    void check() { watchdog_.check(); }

private:
    void on_expired();
    lua_State* const main_;
    std::atomic<lua_State*> running_;  // written on the Lua thread only
    std::atomic<bool> expired_{false};
    // The watchdog has looked at `running_` and may still act on the state it found.
    std::atomic<bool> touching_{false};
    std::optional<std::chrono::steady_clock::time_point> deadline_;  // the run's, on the Lua thread
    platform::Watchdog watchdog_;
};

// Sets the limit hook on `L`: it fires at the next instruction and then at every one.
void set_limit_hook(lua_State* L);

// A test seam, null in the program: when set, the watchdog's callback calls it between its look
// at the running state and its action on that state, with the state it looked at, so a test can
// widen that window.
using WatchSeam = void (*)(lua_State* looked_at);
extern std::atomic<WatchSeam> watch_seam_for_tests;

}  // namespace nv::scripting
