// The script watchdog against the Lua thread, two threads at once. The watchdog's callback looks
// at the state running Lua and then acts on it (sets the limit hook); the test seam sleeps
// between the two while the coroutine it looked at ends, the run fails on the time limit and the
// collector runs at once (a failed run above half the memory cap). The coroutine must not be
// freed while the watchdog holds it: a tracking allocator sees a free of the state it looked at
// during that window (both builds), and the sanitizer build reports the use after free of the
// hook set on it afterwards. Each kind of switch away from a coroutine is met: its function
// returning, through coroutine.wrap, a nested one, a yield, and coroutine.close's __close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <lua.hpp>
#include <string>
#include <thread>

#include "scripting/lua_vm.h"
#include "scripting/run_watch.h"

namespace nv::scripting {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::size_t kCap = std::size_t{16} << 20;
constexpr std::chrono::milliseconds kLimit{100};

// Shared by the seam (the watchdog's thread), the allocator and entered() (the Lua thread).
struct Race {
    lua_Alloc alloc = nullptr;
    void* alloc_ud = nullptr;
    std::atomic<lua_State*> held{nullptr};  // what the watchdog looked at, while the seam sleeps
    std::atomic<lua_State*> looked{nullptr};
    std::atomic<bool> entered{false};
    std::atomic<bool> freed_while_held{false};
    std::atomic<int> looks{0};
};
Race* g_race = nullptr;

// Between the watchdog's look and its action: long enough for the Lua thread to leave the state,
// fail the run and collect it.
void widen(lua_State* looked) {
    Race& r = *g_race;
    ++r.looks;
    r.looked = looked;
    r.held = looked;
    r.entered = true;
    std::this_thread::sleep_for(150ms);
    r.held = nullptr;
}

void* tracking_alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* r = static_cast<Race*>(ud);
    if (ptr != nullptr && nsize == 0) {
        const auto held = reinterpret_cast<std::uintptr_t>(r->held.load());
        const auto block = reinterpret_cast<std::uintptr_t>(ptr);
        if (held != 0 && held >= block && held - block < osize) r->freed_while_held = true;
    }
    return r->alloc(r->alloc_ud, ptr, osize, nsize);
}

// True once the watchdog has looked (or after 10 s, so that a watchdog that never fires fails
// the test instead of hanging it). Checks no limit: the coroutine loops on it until then.
int entered(lua_State* L) {
    static thread_local Steady::time_point since;
    auto* r = static_cast<Race*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_toboolean(L, 1)) since = Steady::now();
    lua_pushboolean(L, r->entered.load() || Steady::now() - since > 10s);
    return 1;
}

struct SeamSet {
    explicit SeamSet(Race& r) {
        g_race = &r;
        watch_seam_for_tests = widen;
    }
    ~SeamSet() {
        watch_seam_for_tests = nullptr;
        g_race = nullptr;
    }
};

TEST(WatchdogRace, ACoroutineLeftWhileTheWatchdogHoldsItIsNotFreedUnderIt) {
    Race race;
    auto vm = std::move(LuaVm::create({kCap, nullptr}).value());
    {
        auto guard = vm->lock();
        race.alloc = lua_getallocf(vm->state(), &race.alloc_ud);
        lua_setallocf(vm->state(), tracking_alloc, &race);
    }
    const ApiFunction natives[] = {{"entered", entered, &race}};
    ASSERT_TRUE(vm->register_functions(natives));
    // Above half the cap, a failed run is followed by a full collection at once.
    const auto ballast = vm->run_text(
        "ballast = {} for i = 1, 5 do ballast[i] = string.rep(string.char(64 + i), 2 << 20) end", "ballast");
    ASSERT_TRUE(ballast) << ballast.error();
    ASSERT_GT(vm->memory_used(), kCap / 2);
    SeamSet seam(race);

    struct Case {
        const char* name;
        const char* source;
    };
    const Case cases[] = {
        {"returns", "coroutine.resume(coroutine.create(function() while not entered() do end end)) while true do end"},
        {"through wrap", "coroutine.wrap(function() while not entered() do end end)() while true do end"},
        {"nested", R"(
            coroutine.wrap(function()
                coroutine.resume(coroutine.create(function() while not entered() do end end))
            end)()
            while true do end)"},
        {"yields", R"(
            local co = coroutine.create(function() while not entered() do end coroutine.yield() end)
            coroutine.resume(co)
            while true do end)"},
        {"in __close under coroutine.close", R"(
            local co = coroutine.create(function()
                local x <close> = setmetatable({}, {__close = function() while not entered() do end end})
                coroutine.yield()
            end)
            coroutine.resume(co)
            coroutine.close(co)
            while true do end)"},
    };
    const std::string limit_text = "runtime error: stopped: ran longer than 100 ms (an endless loop?)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race.entered = false;
        race.freed_while_held = false;
        const int looks = race.looks.load();
        auto f = vm->compile(std::string("entered(true) ") + c.source, "cue_1.lua");
        ASSERT_TRUE(f) << f.error();
        const auto ran = vm->run(*f, {1, 1}, {}, kLimit);
        vm->release(*f);
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error(), limit_text);
        EXPECT_EQ(race.looks.load(), looks + 1);
        // The watchdog met the coroutine running, not the main state.
        EXPECT_NE(race.looked.load(), vm->state());
        EXPECT_FALSE(race.freed_while_held.load()) << "the coroutine the watchdog looked at was freed before it acted";
        // The next run has no limit error left over and its memory back.
        EXPECT_TRUE(vm->run_text("local t = {} for i = 1, 1000 do t[i] = i end", "after"));
    }
    {
        auto guard = vm->lock();
        lua_setallocf(vm->state(), race.alloc, race.alloc_ud);
    }
}

}  // namespace
}  // namespace nv::scripting
