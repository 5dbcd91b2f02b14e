// The script watchdog against the Lua thread, two threads at once. When a run passes its limit
// the watchdog sets a flag and interrupts the Lua thread, which puts the limit hook on the state
// it runs. lua_sethook walks a state's call frames, which the Lua thread frees as it unwinds a
// deep chain and collects with dead coroutines, so the watchdog's own thread must never call it:
// a seam sees every hook put on and the thread that put it there. Each case runs to the limit
// many times, so the deadline falls at every point of what the case repeats, and the allocator
// fills every small block Lua frees, so a walk through a freed frame crashes at once in either
// build (the sanitizer build names it too). The collector runs at once after each failed run
// (the state is above half its cap), so dead coroutines go at once.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <lua.hpp>
#include <string>

#include "scripting/lua_vm.h"
#include "scripting/run_watch.h"

namespace nv::scripting {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kCap = std::size_t{96} << 20;

struct Poisoning {
    lua_Alloc alloc = nullptr;
    void* alloc_ud = nullptr;
};

// Call frames and coroutine states are small blocks: what a stale pointer reads there is junk.
void* poisoning_alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* p = static_cast<Poisoning*>(ud);
    if (ptr != nullptr && nsize == 0 && osize <= 512) std::memset(ptr, 0xA5, osize);
    return p->alloc(p->alloc_ud, ptr, osize, nsize);
}

// Written by the seam, possibly inside the interrupt's handler: atomics only.
std::atomic<pthread_t> g_lua_thread{};
std::atomic<int> g_hooks{0};
std::atomic<int> g_hooks_elsewhere{0};

void seen(lua_State*) {
    ++g_hooks;
    if (!pthread_equal(pthread_self(), g_lua_thread.load())) ++g_hooks_elsewhere;
}

TEST(WatchdogRace, TheLimitHookIsPutOnByTheLuaThreadWhereverTheDeadlineFalls) {
    auto vm = std::move(LuaVm::create({kCap, nullptr}).value());
    Poisoning poisoning;
    {
        auto guard = vm->lock();
        poisoning.alloc = lua_getallocf(vm->state(), &poisoning.alloc_ud);
        lua_setallocf(vm->state(), poisoning_alloc, &poisoning);
    }
    // Set-up, not the race: a sanitized build beside a full test run can take past the setup limit.
    const auto ballast = vm->run_text(
        "ballast = {} for i = 1, 25 do ballast[i] = string.rep(string.char(64 + i), 2 << 20) end", "ballast",
        std::chrono::seconds(30));
    ASSERT_TRUE(ballast) << ballast.error();
    ASSERT_GT(vm->memory_used(), kCap / 2);
    g_lua_thread = pthread_self();
    watch_seam_for_tests = seen;

    struct Case {
        const char* name;
        const char* source;
        std::chrono::milliseconds limit;
        int runs;
    };
    const Case cases[] = {
        // Unwound by the limit error, the chain's frames are freed at once (the stack shrinks).
        {"a deep call chain",
         "local function deep(n) if n == 0 then while true do end end return 1 + deep(n - 1) end deep(150000)", 40ms,
         25},
        {"coroutines made and ended", "while true do coroutine.wrap(function() end)() end", 3ms, 100},
        {"a coroutine that loops", "coroutine.resume(coroutine.create(function() while true do end end))", 3ms, 50},
        {"yields back and forth",
         "local co = coroutine.wrap(function() while true do coroutine.yield() end end) while true do co() end", 3ms,
         100},
        {"nested coroutines",
         "while true do coroutine.wrap(function() coroutine.resume(coroutine.create(function() end)) end)() end", 3ms,
         100},
        {"__close under coroutine.close", R"(
            while true do
                local co = coroutine.create(function()
                    local x <close> = setmetatable({}, {__close = function() end})
                    coroutine.yield()
                end)
                coroutine.resume(co)
                coroutine.close(co)
            end)",
         3ms, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = vm->compile(c.source, "cue_1.lua");
        ASSERT_TRUE(f) << f.error();
        const std::string limit_text = "runtime error: stopped: ran longer than " + std::to_string(c.limit.count()) +
                                       " ms (an endless loop?)";
        const int hooks = g_hooks.load();
        for (int i = 0; i < c.runs; ++i) {
            const auto ran = vm->run(*f, {1, 1}, {}, c.limit);
            ASSERT_FALSE(ran);
            ASSERT_EQ(ran.error(), limit_text) << "run " << i;
        }
        vm->release(*f);
        EXPECT_GE(g_hooks.load() - hooks, c.runs);
        EXPECT_EQ(g_hooks_elsewhere.load(), 0) << "the watchdog's thread put a hook on a Lua state";
        // The next run has no limit error left over.
        EXPECT_TRUE(vm->run_text("local t = {} for i = 1, 1000 do t[i] = i end", "after"));
    }
    watch_seam_for_tests = nullptr;
    {
        auto guard = vm->lock();
        lua_setallocf(vm->state(), poisoning.alloc, poisoning.alloc_ud);
    }
}

}  // namespace
}  // namespace nv::scripting
