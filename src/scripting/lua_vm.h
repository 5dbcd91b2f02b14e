#pragma once
// The one Lua 5.4 state of the program, sandboxed: text chunks only, no io/os/package/debug,
// no dofile/loadfile/string.dump, a memory cap in our allocator, a time limit (run_watch.h)
// that pcall, xpcall, coroutine.resume/wrap/close and load cannot swallow, built-in globals
// that no script can change for the others (sealed_globals.h), and a collector that each run
// finds as Lua sets it up (collector.h).
//
// Lua is C: its errors longjmp over our frames. Everything here that can raise runs inside a
// protected call of a plain C function, and no C++ object with a destructor lives in those frames.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/clock.h"
#include "core/error.h"
#include "scripting/run_state.h"

struct lua_State;

namespace nv::scripting {

inline constexpr std::string_view kScriptingLog = "NembraViewer3::scripting";

inline constexpr std::size_t kDefaultMemoryCap = std::size_t{64} << 20;
inline constexpr std::chrono::milliseconds kScriptTimeLimit{16};
// The prelude, the built-in libraries and extensions.lua.
inline constexpr std::chrono::milliseconds kSetupTimeLimit{1000};

struct VmOptions {
    std::size_t memory_cap = kDefaultMemoryCap;
    const core::Clock* clock = nullptr;  // the system clock when null
};

// An argument of a called function: a Lua integer, float, boolean or string.
using LuaArg = std::variant<std::int64_t, double, bool, std::string>;

// A native function offered to scripts; `context` is its first upvalue (a light userdata).
struct ApiFunction {
    const char* name;
    int (*function)(lua_State*);
    void* context = nullptr;
};

// A compiled function kept alive by the VM (a registry reference).
struct FunctionRef {
    int ref = -1;
    bool valid() const { return ref >= 0; }
    bool operator==(const FunctionRef&) const = default;
};

// "stopped: ran longer than <ms> ms (an endless loop?)"
std::string time_limit_message(std::chrono::milliseconds limit);

class RunWatch;

class LuaVm {
public:
    static std::expected<std::unique_ptr<LuaVm>, core::Error> create(VmOptions options = {});
    ~LuaVm();
    LuaVm(const LuaVm&) = delete;
    LuaVm& operator=(const LuaVm&) = delete;

    // Serialises every use of the state; recursive, so native functions may re-enter.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }

    // Compiles a text chunk under `chunk_name` (passed to Lua unchanged). Errors read
    // "syntax error: <Lua's message>".
    std::expected<FunctionRef, std::string> compile(std::string_view source, const std::string& chunk_name);
    // Only whether the text compiles; nothing is kept.
    std::expected<void, std::string> check_compiles(std::string_view source, const std::string& chunk_name);
    // The same check in a private state of its own (nothing opened, nothing run), so it needs
    // neither this VM's lock nor the engine's threads: a running script cannot hold it up.
    static std::expected<void, std::string> check_compiles_alone(std::string_view source, const std::string& chunk_name,
                                                                 std::size_t memory_cap = kDefaultMemoryCap);
    void release(FunctionRef function);

    // The run wrapper: sets this thread's script context and start time, calls the function
    // protected and puts both back. Errors read "runtime error: <message>"; a run past the limit
    // always reports the time-limit text.
    std::expected<void, std::string> run(FunctionRef function, ScriptContext context, std::span<const LuaArg> args = {},
                                         std::chrono::milliseconds limit = kScriptTimeLimit);

    enum class GlobalCall { Called, Missing };
    // Reads the global `name` (an ordinary read) inside the run wrapper and calls it when it is a
    // function; nil is Missing; another value fails with a conversion error.
    std::expected<GlobalCall, std::string> run_global(const char* name, ScriptContext context,
                                                      std::span<const LuaArg> args = {},
                                                      std::chrono::milliseconds limit = kScriptTimeLimit);

    // Runs a chunk (compiled here) under the setup limit with no script context and stores its
    // first result as the built-in global `name` (a table behind a view, sealed_globals.h). When
    // `try_expression` is set, "return " + text is tried first.
    std::expected<void, std::string> load_global(const std::string& name, std::string_view text,
                                                 const std::string& chunk_name, bool try_expression);
    // Runs a chunk under the setup limit with a fresh environment that reads through to the
    // globals, then stores that environment as the built-in global `name`.
    std::expected<void, std::string> load_environment(const std::string& name, std::string_view text,
                                                      const std::string& chunk_name);
    // Runs a chunk under the setup limit in the globals; its results are dropped.
    std::expected<void, std::string> run_text(std::string_view text, const std::string& chunk_name,
                                              std::chrono::milliseconds limit = kSetupTimeLimit);

    // Sets the globals to nil with raw writes, so a metatable on _G runs nothing.
    void clear_globals(std::span<const char* const> names);
    // Makes the global `name` that a setup chunk defined a built-in.
    void make_builtin(const char* name);
    // Stores each function as a built-in global (a closure over its context).
    std::expected<void, std::string> register_functions(std::span<const ApiFunction> functions);

    std::size_t memory_used() const;
    std::size_t memory_cap() const;
    // The most the state held since the last reset, a block being moved counted in both places
    // (tests measure a call's memory by it).
    std::size_t memory_peak() const;
    void reset_memory_peak();
    // For native functions and tests; hold lock() while using it.
    lua_State* state() const { return L_; }
    const core::Clock& clock() const { return *clock_; }
    // The VM a state (the main one or a coroutine's) belongs to.
    static LuaVm* of(lua_State* L);
    RunWatch& watch() { return *watch_; }
    // Lets the watchdog look at the clock now, for a clock that moves in steps (tests).
    void check_deadline();

    struct Allocator {
        std::size_t used = 0;
        std::size_t cap = kDefaultMemoryCap;
        std::size_t peak = 0;
    };

private:
    LuaVm() = default;
    std::expected<void, std::string> protected_run(ScriptContext context, std::chrono::milliseconds limit,
                                                   int (*op)(lua_State*), void* data);
    // Runs op over a function compiled for this call only, under the setup limit, then drops it.
    std::expected<void, std::string> run_once(const std::expected<FunctionRef, std::string>& compiled,
                                              const std::string& store_as, int (*op)(lua_State*));

    mutable std::recursive_mutex mutex_;
    std::unique_ptr<Allocator> allocator_;
    const core::Clock* clock_ = nullptr;
    lua_State* L_ = nullptr;
    std::unique_ptr<RunWatch> watch_;
};

}  // namespace nv::scripting
