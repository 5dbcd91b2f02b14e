#pragma once
// The time limit without a per-instruction cost. While a run is within its time no hook is set;
// the engine's watchdog, armed for the run's deadline, sets the expired flag when it passes and
// interrupts the run's own thread (a signal). There the handler puts a count hook on the state
// running Lua, the way Lua's own interpreter stops on Ctrl-C (lua_sethook may be called from a
// signal handler), and that hook raises the limit error. Coroutines run on states of their own,
// so the wrappers of coroutine.resume, wrap and close tell the watch which state runs, and while
// the flag is set the Lua thread puts the hook on every state it switches to.
//
// The watchdog's thread touches no Lua state: lua_sethook walks the state's call frames, which
// the Lua thread frees as it unwinds a deep call chain, and a coroutine may be collected as soon
// as it has stopped running.
#include <atomic>
#include <chrono>
#include <optional>

#include <pthread.h>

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
        RunWatch* on_thread = nullptr;  // the watch of the run this one is nested in, on this thread
    };
    // Arms the watchdog for a run on the main state that passes its limit at `deadline`.
    Outer begin(std::chrono::steady_clock::time_point deadline);
    // Disarms (or re-arms for the outer run) and takes the hook off the main state.
    void end(const Outer& outer);

    // `L` runs Lua from now on (a coroutine resumed, or its resumer once it returns); the state
    // that ran before may end once this has returned.
    void running(lua_State* L);
    // The deadline of the run in progress has passed (the watchdog said so).
    bool expired() const { return expired_.load(); }
    // The hook found on a state while no run has expired: it was left from an earlier run.
    void drop_stale_hook(lua_State* L);
    // Lets the watchdog look at the clock now, for a clock that moves in steps.
    void check() { watchdog_.check(); }

private:
    void on_expired();   // on the watchdog's thread
    void interrupted();  // on the Lua thread, in the signal handler
    static void on_interrupt();
    lua_State* const main_;
    std::atomic<lua_State*> running_;  // written on the Lua thread only
    std::atomic<bool> expired_{false};
    std::atomic<pthread_t> runner_{};  // the thread of the run in progress
    std::optional<std::chrono::steady_clock::time_point> deadline_;  // the run's, on the Lua thread
    platform::Watchdog watchdog_;
};

// Sets the limit hook on `L`: it fires at the next instruction and then at every one.
void set_limit_hook(lua_State* L);

// A test seam, null in the program: when set, it is called with each state the limit hook is put
// on, on the thread that puts it there (in the signal handler, too).
using WatchSeam = void (*)(lua_State* hooked);
extern std::atomic<WatchSeam> watch_seam_for_tests;

}  // namespace nv::scripting
