#include "scripting/run_watch.h"

#include <lua.hpp>

#include "platform/thread_interrupt.h"
#include "scripting/lua_vm.h"
#include "scripting/run_state.h"
#include "scripting/time_limit.h"

namespace nv::scripting {

namespace {

// Set only once the deadline has passed: from then on at every instruction (and, as
// check_time_limit stays true, at every one after a catcher), so the limit error cannot be kept
// out by a script.
void limit_hook(lua_State* L, lua_Debug*) {
    RunWatch& watch = LuaVm::of(L)->watch();
    if (!watch.expired()) {
        watch.drop_stale_hook(L);
        return;
    }
    check_time_limit(L);
}

// The watch of the run in progress on this thread, for the interrupt's handler.
thread_local RunWatch* t_watch = nullptr;

}  // namespace

std::atomic<WatchSeam> watch_seam_for_tests{nullptr};

void set_limit_hook(lua_State* L) {
    if (WatchSeam seam = watch_seam_for_tests.load()) seam(L);
    lua_sethook(L, limit_hook, LUA_MASKCOUNT, 1);
}

RunWatch::RunWatch(lua_State* main, const core::Clock& clock)
    : main_(main), running_(main), watchdog_("script-watchdog", clock, [this] { on_expired(); }) {
    platform::install_interrupt_handler(on_interrupt);
}

RunWatch::Outer RunWatch::begin(std::chrono::steady_clock::time_point deadline) {
    Outer outer{deadline_, expired_.load(), running_.load(), t_watch};
    // Only a nested run finds the watchdog armed; its outer run's arming must not fire now.
    if (outer.deadline) watchdog_.disarm();
    if (outer.expired) lua_sethook(main_, nullptr, 0, 0);
    expired_.store(false);
    running_.store(main_);
    runner_.store(platform::interruptible_thread());
    t_watch = this;
    deadline_ = deadline;
    watchdog_.arm(deadline);
    return outer;
}

void RunWatch::end(const Outer& outer) {
    // From here no interrupt is sent: one sent before is handled on this thread before it goes on.
    watchdog_.disarm();
    // Hooks left on coroutines' states take themselves off when they next fire.
    if (expired_.load()) lua_sethook(main_, nullptr, 0, 0);
    deadline_ = outer.deadline;
    running_.store(outer.running);
    expired_.store(outer.expired);
    t_watch = outer.on_thread;
    if (outer.expired) {
        set_limit_hook(main_);
        if (outer.running != main_) set_limit_hook(outer.running);
    } else if (outer.deadline) {
        watchdog_.arm(*outer.deadline);
    }
}

void RunWatch::running(lua_State* L) {
    // The interrupt may come before the store (it hooks the state before, still alive) or after
    // it; either way L is hooked once the flag is set.
    running_.store(L);
    if (expired_.load()) set_limit_hook(L);
}

void RunWatch::drop_stale_hook(lua_State* L) {
    lua_sethook(L, nullptr, 0, 0);
    // The interrupt may have set it again in between, for the run now in progress.
    if (expired_.load()) set_limit_hook(L);
}

// On the watchdog's thread (or on the Lua thread, from check()).
void RunWatch::on_expired() {
    expired_.store(true);
    platform::interrupt(runner_.load());
}

// The Lua thread, stopped wherever it was: `running_` names the state it runs (or one it has just
// left or is about to enter, alive either way), and the frames lua_sethook walks are in use, as
// only this thread frees them.
void RunWatch::interrupted() {
    if (!expired_.load()) return;
    set_limit_hook(main_);
    lua_State* const running = running_.load();
    if (running != main_) set_limit_hook(running);
}

void RunWatch::on_interrupt() {
    if (RunWatch* watch = t_watch) watch->interrupted();
}

bool time_limit_passed(lua_State* L) {
    RunState& run = current_run();
    if (!run.started) return false;
    if (run.tripped) return true;
    // Before the watchdog has said so, no clock is read: native loops may ask at every step.
    LuaVm* vm = LuaVm::of(L);
    if (!vm->watch().expired()) return false;
    if (vm->clock().now() - *run.started > run.limit) run.tripped = true;
    return run.tripped;
}

int raise_time_limit(lua_State* L) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(current_run().limit).count();
    lua_pushfstring(L, "stopped: ran longer than %I ms (an endless loop?)", static_cast<lua_Integer>(ms));
    return lua_error(L);
}

void check_time_limit(lua_State* L) {
    if (time_limit_passed(L)) raise_time_limit(L);
}

}  // namespace nv::scripting
