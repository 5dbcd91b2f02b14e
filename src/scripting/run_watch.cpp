#include "scripting/run_watch.h"

#include <lua.hpp>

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

}  // namespace

void set_limit_hook(lua_State* L) { lua_sethook(L, limit_hook, LUA_MASKCOUNT, 1); }

std::atomic<WatchSeam> watch_seam_for_tests{nullptr};

RunWatch::RunWatch(lua_State* main, const core::Clock& clock)
    : main_(main), running_(main), watchdog_("script-watchdog", clock, [this] { on_expired(); }) {}

RunWatch::Outer RunWatch::begin(std::chrono::steady_clock::time_point deadline) {
    Outer outer{deadline_, expired_.load(), running_.load()};
    // Only a nested run finds the watchdog armed; its outer run's arming must not fire now.
    if (outer.deadline) watchdog_.disarm();
    if (outer.expired) lua_sethook(main_, nullptr, 0, 0);
    expired_.store(false);
    running_.store(main_);
    deadline_ = deadline;
    watchdog_.arm(deadline);
    return outer;
}

void RunWatch::end(const Outer& outer) {
    watchdog_.disarm();
    // Hooks left on coroutines' states take themselves off when they next fire.
    if (expired_.load()) lua_sethook(main_, nullptr, 0, 0);
    deadline_ = outer.deadline;
    running_.store(outer.running);
    expired_.store(outer.expired);
    if (outer.expired) {
        set_limit_hook(main_);
        if (outer.running != main_) set_limit_hook(outer.running);
    } else if (outer.deadline) {
        watchdog_.arm(*outer.deadline);
    }
}

void RunWatch::running(lua_State* L) {
    // Stored before `touching_` and `expired_` are read, as on_expired stores `expired_` and
    // `touching_` before it reads `running_`: either it finds L, or this sees the flag and sets
    // the hook; and either it finds L, or this sees it at work on the state before and waits
    // until it is done, while that state is still referenced by the frame switching away.
    running_.store(L);
    touching_.wait(true);
    if (expired_.load()) set_limit_hook(L);
}

void RunWatch::drop_stale_hook(lua_State* L) {
    lua_sethook(L, nullptr, 0, 0);
    // The watchdog may have set it again in between, for the run now in progress.
    if (expired_.load()) set_limit_hook(L);
}

// On the watchdog's thread while the Lua thread runs (or on the Lua thread, from check()). Lua
// allows lua_sethook on a state while it runs (its own interpreter does it from a signal
// handler); what must hold is that the state is alive, which `touching_` makes so for the
// coroutine found running, and the VM for the main state.
void RunWatch::on_expired() {
    expired_.store(true);
    set_limit_hook(main_);
    touching_.store(true);
    lua_State* const running = running_.load();
    if (WatchSeam seam = watch_seam_for_tests.load()) seam(running);
    if (running != main_) set_limit_hook(running);
    touching_.store(false);
    touching_.notify_all();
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
