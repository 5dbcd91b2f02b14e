#include "scripting/lua_vm.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <lua.hpp>

#include "core/log.h"
#include "platform/page_blocks.h"
#include "scripting/bounded_patterns.h"
#include "scripting/bounded_strings.h"
#include "scripting/bounded_tables.h"
#include "scripting/collector.h"
#include "scripting/run_watch.h"
#include "scripting/sealed_globals.h"
#include "scripting/time_limit.h"

namespace nv::scripting {

namespace {

constexpr std::string_view kLogTarget = kScriptingLog;

// A block this big (a long text, a big table's parts) is a mapping of its own, so that once
// collected its memory goes back to the system at once: the C library keeps freed blocks that lie
// among live ones, and an arena's free top below its trim threshold. The leak checker looks for
// pointers only in memory it allocated: a sanitized build takes every block from the C library.
#ifdef __SANITIZE_ADDRESS__
constexpr std::size_t kBigBlock = std::numeric_limits<std::size_t>::max();
#else
constexpr std::size_t kBigBlock = std::size_t{256} << 10;
#endif

void release(void* ptr, std::size_t size) {
    if (size >= kBigBlock)
        platform::unmap_block(ptr, size);
    else
        std::free(ptr);
}

// realloc for a block of `old` bytes (0 for none), small blocks from the C library.
void* resize(void* ptr, std::size_t old, std::size_t nsize) {
    const bool was_big = old >= kBigBlock, big = nsize >= kBigBlock;
    if (!was_big && !big) return std::realloc(ptr, nsize);
    if (was_big && big) return platform::remap_block(ptr, old, nsize);
    void* p = big ? platform::map_block(nsize) : std::malloc(nsize);
    if (p == nullptr) return nullptr;
    if (ptr != nullptr) {
        std::memcpy(p, ptr, std::min(old, nsize));
        release(ptr, old);
    }
    return p;
}

void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* a = static_cast<LuaVm::Allocator*>(ud);
    const std::size_t old = ptr != nullptr ? osize : 0;
    if (nsize == 0) {
        if (ptr != nullptr) release(ptr, old);
        a->used -= old;
        return nullptr;
    }
    if (nsize > old && nsize - old > a->cap - std::min(a->cap, a->used)) return nullptr;
    // A block that moves is held twice for a moment.
    a->peak = std::max(a->peak, a->used + nsize);
    void* p = resize(ptr, old, nsize);
    if (p == nullptr) return nullptr;
    a->used = a->used - old + nsize;
    return p;
}

int panic(lua_State* L) {
    const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(no message)";
    log::error(kLogTarget, "Lua error outside a protected call: {}", message);
    std::abort();
}

// The catchers (pcall, xpcall, coroutine.resume/wrap/close, load) run as usual, then a tripped
// limit is raised again, so no script can swallow it.
int after_guarded(lua_State* L, int, lua_KContext) {
    if (current_run().tripped) return raise_time_limit(L);
    return lua_gettop(L);
}

int guarded_call(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, after_guarded);
    return after_guarded(L, LUA_OK, 0);
}

// An error raised by the time-limit hook calls xpcall's handler from inside the hook, where Lua
// runs no hooks: a looping handler could never be stopped. Once the limit has passed the user's
// handler is skipped.
int guarded_handler(lua_State* L) {
    if (current_run().tripped) return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int guarded_xpcall(lua_State* L) {
    if (lua_type(L, 2) == LUA_TFUNCTION) {
        lua_pushvalue(L, 2);
        lua_pushcclosure(L, guarded_handler, 1);
        lua_replace(L, 2);
    }
    return guarded_call(L);
}

// coroutine.resume and coroutine.close run Lua on the coroutine's own state: the watch is told,
// and told back once the call has returned or failed. Until then the coroutine stays on this
// frame's stack, below the call: the interrupt may hook it until the watch is told back.
int switching_call(lua_State* L) {
    lua_State* const co = lua_tothread(L, 1);
    const int nargs = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (co == nullptr) {  // the original refuses it
        lua_call(L, nargs, LUA_MULTRET);
        return lua_gettop(L);
    }
    lua_pushvalue(L, 2);
    lua_insert(L, 1);
    RunWatch& watch = LuaVm::of(L)->watch();
    watch.running(co);
    const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
    watch.running(L);
    lua_remove(L, 1);
    if (status != LUA_OK) return lua_error(L);
    return after_guarded(L, LUA_OK, 0);
}

// The function coroutine.wrap made, called with the watch told of its coroutine (an upvalue of
// this closure, so alive until the watch is told back). Lua's own adds the caller's position to a
// text error; seen through this frame it adds none, so it is added here.
int call_wrapped(lua_State* L) {
    lua_State* const co = lua_tothread(L, lua_upvalueindex(2));
    const int nargs = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    RunWatch& watch = LuaVm::of(L)->watch();
    if (co != nullptr) watch.running(co);
    const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
    if (co != nullptr) watch.running(L);
    if (status != LUA_OK) {
        if (status != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return after_guarded(L, LUA_OK, 0);
}

// coroutine.wrap: Lua's own function, whose one upvalue is the coroutine it resumes.
int guarded_wrap(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    if (lua_getupvalue(L, -1, 1) == nullptr) lua_pushnil(L);
    if (lua_type(L, -1) != LUA_TTHREAD) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    lua_pushcclosure(L, call_wrapped, 2);
    return 1;
}

// A reader function of load. Between its pieces the parser runs no VM instructions, so a native
// reader that never ends (load(collectgarbage) reads "0" for ever) would never meet the time
// limit: each piece checks it.
int timed_reader(lua_State* L) {
    check_time_limit(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 1);
    return 1;
}

// load(chunk, chunkname, mode, env) with the mode always "t".
int text_only_load(lua_State* L) {
    if (lua_gettop(L) < 3) lua_settop(L, 3);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    if (lua_type(L, 1) == LUA_TFUNCTION) {
        lua_pushvalue(L, 1);
        lua_pushcclosure(L, timed_reader, 1);
        lua_replace(L, 1);
    }
    return guarded_call(L);
}

// The base setmetatable, refusing __gc: Lua runs no hooks in finalizers, so a looping __gc
// could never be stopped.
int no_gc_setmetatable(lua_State* L) {
    const int type = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argexpected(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table");
    if (type == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "setmetatable: __gc metamethods are not allowed");
        lua_pop(L, 1);
    }
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

void wrap_field(lua_State* L, int table, const char* name, lua_CFunction wrapper) {
    lua_getfield(L, table, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, table, name);
}

int open_sandbox(lua_State* L) {
    const luaL_Reg libraries[] = {{LUA_GNAME, luaopen_base},       {LUA_COLIBNAME, luaopen_coroutine},
                                  {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
                                  {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_MATHLIBNAME, luaopen_math}};
    for (const auto& lib : libraries) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    lua_pushglobaltable(L);
    const int g = lua_gettop(L);
    // The base print writes to stdout; the script API registers its own.
    for (const char* name : {"dofile", "loadfile", "print"}) {
        lua_pushnil(L);
        lua_setfield(L, g, name);
    }
    wrap_field(L, g, "pcall", guarded_call);
    wrap_field(L, g, "xpcall", guarded_xpcall);
    wrap_field(L, g, "load", text_only_load);
    install_collector(L, g);
    lua_pushcfunction(L, no_gc_setmetatable);
    lua_setfield(L, g, "setmetatable");

    lua_getfield(L, g, LUA_COLIBNAME);
    wrap_field(L, lua_gettop(L), "resume", switching_call);
    wrap_field(L, lua_gettop(L), "close", switching_call);
    wrap_field(L, lua_gettop(L), "wrap", guarded_wrap);
    lua_pop(L, 1);

    lua_getfield(L, g, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    install_bounded_patterns(L, lua_gettop(L));
    install_bounded_strings(L, lua_gettop(L));
    lua_pop(L, 1);

    lua_getfield(L, g, LUA_UTF8LIBNAME);
    install_bounded_utf8(L, lua_gettop(L));
    lua_pop(L, 1);

    lua_getfield(L, g, LUA_TABLIBNAME);
    install_bounded_tables(L, lua_gettop(L));
    lua_pop(L, 1);
    seal_globals(L, g);
    return 0;
}

int to_text(lua_State* L) {
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

// An error's text leaves the sandbox cut to this, so a script raising a huge text costs no copy of
// it in the threads and windows it goes to; half a log line, so the log's line keeps the cut's note.
constexpr std::size_t kErrorTextBytes = log::kMaxMessageBytes / 2;

// The text of the error value on top of the stack. A __tostring runs under the run's limit.
std::string error_text(lua_State* L) {
    const int type = lua_type(L, -1);
    if (type == LUA_TSTRING) {
        std::size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        return log::bounded_text({s, n}, kErrorTextBytes);
    }
    if (lua_checkstack(L, 2)) {
        lua_pushcfunction(L, to_text);
        lua_pushvalue(L, -2);
        if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_type(L, -1) == LUA_TSTRING) {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            std::string text = log::bounded_text({s, n}, kErrorTextBytes);
            lua_pop(L, 1);
            return text;
        }
        lua_pop(L, 1);
    }
    return fmt::format("(error object is a {} value)", lua_typename(L, type));
}

void push_args(lua_State* L, const LuaArg* args, std::size_t count) {
    luaL_checkstack(L, static_cast<int>(count) + 2, "too many arguments");
    for (std::size_t i = 0; i < count; ++i) {
        const LuaArg& a = args[i];
        if (const auto* n = std::get_if<std::int64_t>(&a))
            lua_pushinteger(L, *n);
        else if (const auto* d = std::get_if<double>(&a))
            lua_pushnumber(L, *d);
        else if (const auto* b = std::get_if<bool>(&a))
            lua_pushboolean(L, *b);
        else if (const auto* s = std::get_if<std::string>(&a))
            lua_pushlstring(L, s->data(), s->size());
    }
}

struct CallData {
    int ref = -1;
    const char* global = nullptr;
    const LuaArg* args = nullptr;
    std::size_t count = 0;
    const char* store_as = nullptr;  // store the first result as this global
    bool missing = false;
    const char* wrong_type = nullptr;
};

int call_ref(lua_State* L) {
    auto* d = static_cast<CallData*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, d->ref);
    push_args(L, d->args, d->count);
    lua_call(L, static_cast<int>(d->count), d->store_as != nullptr ? 1 : 0);
    if (d->store_as != nullptr) store_builtin(L, d->store_as);
    return 0;
}

int call_global(lua_State* L) {
    auto* d = static_cast<CallData*>(lua_touserdata(L, 1));
    const int type = lua_getglobal(L, d->global);
    if (type == LUA_TNIL) {
        d->missing = true;
        return 0;
    }
    if (type != LUA_TFUNCTION) {
        d->wrong_type = lua_typename(L, type);
        return 0;
    }
    push_args(L, d->args, d->count);
    lua_call(L, static_cast<int>(d->count), 0);
    return 0;
}

int call_in_environment(lua_State* L) {
    auto* d = static_cast<CallData*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, d->ref);
    const int fn = lua_gettop(L);
    lua_newtable(L);  // the environment
    lua_newtable(L);  // its metatable
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    if (lua_setupvalue(L, fn, 1) == nullptr) lua_pop(L, 1);
    lua_pushvalue(L, fn);
    lua_call(L, 0, 0);
    store_builtin(L, d->store_as);
    return 0;
}

int adopt_name(lua_State* L) {
    adopt_builtin(L, static_cast<const char*>(lua_touserdata(L, 1)));
    return 0;
}

int keep_function(lua_State* L) {
    lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
    return 1;
}

int drop_function(lua_State* L) {
    luaL_unref(L, LUA_REGISTRYINDEX, static_cast<int>(lua_tointeger(L, 1)));
    return 0;
}

struct NameList {
    const char* const* names;
    std::size_t count;
};

int clear_names(lua_State* L) {
    auto* d = static_cast<NameList*>(lua_touserdata(L, 1));
    lua_pushglobaltable(L);
    for (std::size_t i = 0; i < d->count; ++i) {
        lua_pushstring(L, d->names[i]);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    return 0;
}

struct Registration {
    const ApiFunction* functions;
    std::size_t count;
};

int register_all(lua_State* L) {
    auto* d = static_cast<Registration*>(lua_touserdata(L, 1));
    for (std::size_t i = 0; i < d->count; ++i) {
        lua_pushlightuserdata(L, d->functions[i].context);
        lua_pushcclosure(L, d->functions[i].function, 1);
        store_builtin(L, d->functions[i].name);
    }
    return 0;
}

// Runs op(data) protected, outside any script run; the error text on failure.
std::expected<void, std::string> call_plain(lua_State* L, lua_CFunction op, void* data) {
    const int base = lua_gettop(L);
    if (!lua_checkstack(L, 3)) return std::unexpected(std::string("not enough memory"));
    lua_pushcfunction(L, op);
    lua_pushlightuserdata(L, data);
    std::expected<void, std::string> result;
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) result = std::unexpected(error_text(L));
    lua_settop(L, base);
    return result;
}

}  // namespace

LuaVm* LuaVm::of(lua_State* L) {
    LuaVm* vm = nullptr;
    std::memcpy(&vm, lua_getextraspace(L), sizeof vm);
    return vm;
}

void LuaVm::check_deadline() { watch_->check(); }

std::string time_limit_message(std::chrono::milliseconds limit) {
    return fmt::format("stopped: ran longer than {} ms (an endless loop?)", limit.count());
}

std::expected<std::unique_ptr<LuaVm>, core::Error> LuaVm::create(VmOptions options) {
    std::unique_ptr<LuaVm> vm(new LuaVm());
    vm->allocator_ = std::make_unique<Allocator>();
    vm->allocator_->cap = options.memory_cap;
    vm->clock_ = options.clock != nullptr ? options.clock : &core::system_clock();
    vm->L_ = lua_newstate(allocate, vm->allocator_.get());
    if (vm->L_ == nullptr) return std::unexpected(core::Error{"cannot create the Lua state: not enough memory"});
    LuaVm* self = vm.get();
    std::memcpy(lua_getextraspace(vm->L_), &self, sizeof self);
    lua_atpanic(vm->L_, panic);
    if (auto opened = call_plain(vm->L_, open_sandbox, nullptr); !opened)
        return std::unexpected(core::Error{"cannot open the Lua libraries: " + opened.error()});
    vm->watch_ = std::make_unique<RunWatch>(vm->L_, *vm->clock_);
    return vm;
}

LuaVm::~LuaVm() {
    watch_.reset();  // its thread may still interrupt a run on the state
    if (L_ != nullptr) lua_close(L_);
}

std::expected<void, std::string> LuaVm::protected_run(ScriptContext context, std::chrono::milliseconds limit,
                                                      lua_CFunction op, void* data) {
    auto guard = lock();
    RunState& run = current_run();
    RunState saved = run;
    run.context = context;
    run.limit = limit;
    run.tripped = false;
    run.generational_tuned = false;
    run.started = clock_->now();
    // Strictly more than the limit stops a run.
    const RunWatch::Outer outer = watch_->begin(*run.started + limit + std::chrono::nanoseconds(1));

    const int base = lua_gettop(L_);
    std::expected<void, std::string> result;
    int status = LUA_ERRMEM;
    if (lua_checkstack(L_, 3)) {
        lua_pushcfunction(L_, op);
        lua_pushlightuserdata(L_, data);
        status = lua_pcall(L_, 1, 0, 0);
    } else {
        lua_pushliteral(L_, "not enough memory");
    }
    if (status != LUA_OK) {
        std::string message = run.tripped ? std::string() : error_text(L_);
        if (run.tripped) message = time_limit_message(limit);
        result = std::unexpected("runtime error: " + message);
    }
    lua_settop(L_, base);
    if (!saved.started) drop_shadows(L_);
    // Lua's own buffers skip its emergency collection, and a run that failed may leave much
    // garbage: give the memory back before the next run.
    if (status == LUA_ERRMEM || (status != LUA_OK && allocator_->used > allocator_->cap / 2)) lua_gc(L_, LUA_GCCOLLECT);
    // What a script did to the collector (stopped it, changed its mode or tuning) ends with the
    // outermost run.
    if (!saved.started)
        restore_collector(L_, run.generational_tuned);
    else
        saved.generational_tuned = saved.generational_tuned || run.generational_tuned;
    watch_->end(outer);
    run = saved;
    return result;
}

std::expected<FunctionRef, std::string> LuaVm::compile(std::string_view source, const std::string& chunk_name) {
    auto guard = lock();
    const int base = lua_gettop(L_);
    if (!lua_checkstack(L_, 3)) return std::unexpected(std::string("syntax error: not enough memory"));
    const int status = luaL_loadbufferx(L_, source.data(), source.size(), chunk_name.c_str(), "t");
    if (status != LUA_OK) {
        std::string message = lua_type(L_, -1) == LUA_TSTRING ? lua_tostring(L_, -1) : "not enough memory";
        lua_settop(L_, base);
        if (status == LUA_ERRMEM) lua_gc(L_, LUA_GCCOLLECT);
        return std::unexpected("syntax error: " + message);
    }
    lua_pushcfunction(L_, keep_function);
    lua_insert(L_, -2);
    if (lua_pcall(L_, 1, 1, 0) != LUA_OK) {
        lua_settop(L_, base);
        lua_gc(L_, LUA_GCCOLLECT);
        return std::unexpected(std::string("syntax error: not enough memory"));
    }
    FunctionRef ref{static_cast<int>(lua_tointeger(L_, -1))};
    lua_settop(L_, base);
    return ref;
}

namespace {

// Loads a text chunk and leaves the stack as it was: Lua's message as "syntax error: ...".
std::expected<void, std::string> load_text_chunk(lua_State* L, std::string_view source, const std::string& chunk_name,
                                                 int& status) {
    const int base = lua_gettop(L);
    status = luaL_loadbufferx(L, source.data(), source.size(), chunk_name.c_str(), "t");
    std::expected<void, std::string> result;
    if (status != LUA_OK)
        result = std::unexpected("syntax error: " + std::string(lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1)
                                                                                               : "not enough memory"));
    lua_settop(L, base);
    return result;
}

}  // namespace

std::expected<void, std::string> LuaVm::check_compiles_alone(std::string_view source, const std::string& chunk_name,
                                                             std::size_t memory_cap) {
    Allocator allocator;
    allocator.cap = memory_cap;
    lua_State* L = lua_newstate(allocate, &allocator);
    if (L == nullptr) return std::unexpected(std::string("syntax error: not enough memory"));
    lua_atpanic(L, panic);
    int status = LUA_OK;
    auto result = load_text_chunk(L, source, chunk_name, status);
    lua_close(L);
    return result;
}

std::expected<void, std::string> LuaVm::check_compiles(std::string_view source, const std::string& chunk_name) {
    auto guard = lock();
    int status = LUA_OK;
    auto result = load_text_chunk(L_, source, chunk_name, status);
    if (status == LUA_ERRMEM) lua_gc(L_, LUA_GCCOLLECT);
    return result;
}

void LuaVm::release(FunctionRef function) {
    if (!function.valid()) return;
    auto guard = lock();
    const int base = lua_gettop(L_);
    if (!lua_checkstack(L_, 3)) return;
    lua_pushcfunction(L_, drop_function);
    lua_pushinteger(L_, function.ref);
    (void)lua_pcall(L_, 1, 0, 0);
    lua_settop(L_, base);
}

std::expected<void, std::string> LuaVm::run(FunctionRef function, ScriptContext context, std::span<const LuaArg> args,
                                            std::chrono::milliseconds limit) {
    CallData data;
    data.ref = function.ref;
    data.args = args.data();
    data.count = args.size();
    return protected_run(context, limit, call_ref, &data);
}

std::expected<LuaVm::GlobalCall, std::string> LuaVm::run_global(const char* name, ScriptContext context,
                                                                std::span<const LuaArg> args,
                                                                std::chrono::milliseconds limit) {
    CallData data;
    data.global = name;
    data.args = args.data();
    data.count = args.size();
    auto ran = protected_run(context, limit, call_global, &data);
    if (!ran) return std::unexpected(ran.error());
    if (data.wrong_type != nullptr)
        return std::unexpected(fmt::format("error converting Lua {} to function", data.wrong_type));
    return data.missing ? GlobalCall::Missing : GlobalCall::Called;
}

std::expected<void, std::string> LuaVm::run_once(const std::expected<FunctionRef, std::string>& compiled,
                                                 const std::string& store_as, int (*op)(lua_State*)) {
    if (!compiled) return std::unexpected(compiled.error());
    CallData data;
    data.ref = compiled->ref;
    data.store_as = store_as.c_str();
    auto ran = protected_run({}, kSetupTimeLimit, op, &data);
    release(*compiled);
    return ran;
}

std::expected<void, std::string> LuaVm::load_global(const std::string& name, std::string_view text,
                                                    const std::string& chunk_name, bool try_expression) {
    auto guard = lock();
    std::expected<FunctionRef, std::string> compiled = std::unexpected(std::string());
    if (try_expression) compiled = compile("return " + std::string(text), chunk_name);
    if (!compiled) compiled = compile(text, chunk_name);
    return run_once(compiled, name, call_ref);
}

std::expected<void, std::string> LuaVm::load_environment(const std::string& name, std::string_view text,
                                                         const std::string& chunk_name) {
    auto guard = lock();
    return run_once(compile(text, chunk_name), name, call_in_environment);
}

std::expected<void, std::string> LuaVm::run_text(std::string_view text, const std::string& chunk_name,
                                                 std::chrono::milliseconds limit) {
    auto guard = lock();
    auto compiled = compile(text, chunk_name);
    if (!compiled) return std::unexpected(compiled.error());
    auto ran = run(*compiled, {}, {}, limit);
    release(*compiled);
    return ran;
}

void LuaVm::clear_globals(std::span<const char* const> names) {
    auto guard = lock();
    NameList list{names.data(), names.size()};
    (void)call_plain(L_, clear_names, &list);
}

void LuaVm::make_builtin(const char* name) {
    auto guard = lock();
    (void)call_plain(L_, adopt_name, const_cast<char*>(name));
}

std::expected<void, std::string> LuaVm::register_functions(std::span<const ApiFunction> functions) {
    auto guard = lock();
    Registration r{functions.data(), functions.size()};
    return call_plain(L_, register_all, &r);
}

std::size_t LuaVm::memory_used() const {
    std::lock_guard guard(mutex_);
    return allocator_->used;
}

std::size_t LuaVm::memory_cap() const { return allocator_->cap; }

std::size_t LuaVm::memory_peak() const {
    std::lock_guard guard(mutex_);
    return allocator_->peak;
}

void LuaVm::reset_memory_peak() {
    std::lock_guard guard(mutex_);
    allocator_->peak = allocator_->used;
}

}  // namespace nv::scripting
