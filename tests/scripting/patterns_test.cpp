// The string and table functions that check the time limit give what Lua's own give, errors
// included.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "scripting/lua_vm.h"

namespace nv::scripting {
namespace {

// Every result of `expression` as text, "|"-separated, or "error: <message>".
const char* kDescribe = R"(
    local f = load("return " .. ...)
    local r = table.pack(pcall(f))
    if not r[1] then return "error: " .. tostring(r[2]) end
    local out = {}
    for i = 2, r.n do out[#out + 1] = type(r[i]) .. ":" .. tostring(r[i]) end
    return table.concat(out, "|"))";

std::string describe_plain(const std::string& expression) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, kDescribe);
    lua_pushstring(L, expression.c_str());
    std::string out = lua_pcall(L, 1, 1, 0) == LUA_OK ? lua_tostring(L, -1) : "failed";
    lua_close(L);
    return out;
}

int capture_result(lua_State* L) {
    static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(1)))->assign(luaL_checkstring(L, 1));
    return 0;
}

void expect_results_as_luas_own(const std::vector<std::string>& expressions) {
    auto vm = LuaVm::create().value();
    std::string result;
    const ApiFunction hand_back[] = {{"handBack", capture_result, &result}};
    ASSERT_TRUE(vm->register_functions(hand_back));
    for (const auto& expression : expressions) {
        SCOPED_TRACE(expression);
        const std::string script =
            std::string("handBack((function(...) ") + kDescribe + " end)(" + "[==[" + expression + "]==]))";
        ASSERT_TRUE(vm->run_text(script, "patterns", kScriptTimeLimit * 100));
        EXPECT_EQ(result, describe_plain(expression));
    }
}

TEST(BoundedPatterns, ResultsAndErrorsMatchLuasOwn) {
    expect_results_as_luas_own({
        "('hello world'):find('o w')",
        "('hello world'):find('o', 6)",
        "('hello world'):find('l+')",
        "('hello world'):find('(l)(l)')",
        "('hello world'):find('()ll()')",
        "('hello world'):find('.', -3)",
        "('hello world'):find('x')",
        "('hello'):find('', 10)",
        "('hello'):find('', 6)",
        "('a.b'):find('.', 1, true)",
        "('a+b'):find('+', 1, true)",
        "('key = value'):match('^(%w+)%s*=%s*(%w+)$')",
        "('  trim  '):match('^%s*(.-)%s*$')",
        "('THE (quick) fox'):match('%((%a+)%)')",
        "('f(a(b)c)d'):match('%b()')",
        "('THE (quick) fox'):match('%f[%a]%a+', 5)",
        "('2024-01-31'):match('(%d+)-(%d+)-(%d+)')",
        "('abc'):match('^(a?)(b*)(c-)$')",
        "('abcabc'):match('(abc)%1')",
        "('[x]'):match('[%]x[]+')",
        "('x'):match('[^%a]')",
        "('x'):match('%')",
        "('x'):match('[a')",
        "('x'):match('(()')",
        "('x'):match('%1')",
        "('x'):match('%f')",
        "('x'):match('%b')",
        "('hello world'):gsub('o', '0')",
        "('hello world'):gsub('(%w+)', '<%1>')",
        "('hello world'):gsub('%w+', '%0 %0', 1)",
        "('hello'):gsub('', '-')",
        "('hello'):gsub('l', {l = 'L'})",
        "('hello'):gsub('.', function(c) if c == 'l' then return 'L' end end)",
        "('$name is $age'):gsub('%$(%w+)', {name = 'ann', age = 7})",
        "('abc'):gsub('%w', '%2')",
        "('abc'):gsub('%w', '%')",
        "('abc'):gsub('b', true)",
        "('abc'):gsub('b', function() return {} end)",
        "('abc'):gsub('^.', 'X')",
        "('a,b,,c'):gsub(',', ';', 2)",
        "('x'):gsub('()', '%1')",
        "(function() local t = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do t[#t + 1] = k .. v end "
        "return table.concat(t, ';') end)()",
        "(function() local t = {} for w in ('one two  three'):gmatch('%a+') do t[#t + 1] = w end "
        "return table.concat(t, ',') end)()",
        "(function() local t = {} for w in ('abc'):gmatch('') do t[#t + 1] = '.' end return #t end)()",
        "(function() local t = {} for p in ('hello'):gmatch('()l', 4) do t[#t + 1] = p end "
        "return table.concat(t, ',') end)()",
        "('ab'):rep(3, ',')",
        "('ab'):rep(0)",
        "('ab'):rep(-1)",
        "(''):rep(5, '')",
        "('x'):rep(1 << 40)",
        "('x'):find(1)",
        "('x'):find()",
    });
}

TEST(BoundedTables, ResultsAndErrorsMatchLuasOwn) {
    expect_results_as_luas_own({
        "(function() local t = {1, 2, 3} table.insert(t, 4) table.insert(t, 1, 0) return table.concat(t, ',') end)()",
        "(function() local t = {1, 2} table.insert(t, 3, 9) return table.concat(t, ',') end)()",
        "table.insert({1, 2}, 4, 9)",
        "table.insert({1, 2}, 0, 9)",
        "table.insert({1}, 1, 2, 3)",
        "table.insert(nil, 1)",
        "table.insert({}, 'x', 1)",
        "(function() local t = {1, 2, 3} local r = table.remove(t, 1) return r, table.concat(t, ',') end)()",
        "(function() local t = {1, 2, 3} return table.remove(t), #t end)()",
        "table.remove({})",
        "table.remove({}, 0)",
        "table.remove({1, 2}, 3)",
        "table.remove({1, 2}, 4)",
        "table.remove({1, 2}, -1)",
        "table.concat({1, 2.5, 'x'}, '-')",
        "table.concat({1, 2, 3}, ',', 2)",
        "table.concat({1, 2, 3}, ',', 3, 2)",
        "table.concat({1, {}, 3})",
        "table.concat({}, ',', 1, 1)",
        "table.concat(setmetatable({}, {__index = function(_, i) return 'v' .. i end, __len = function() return 3 end}))",
        "table.unpack({1, 2, 3})",
        "table.unpack({1, 2, 3}, 2)",
        "table.unpack({1, 2, 3}, -1, 1)",
        "table.unpack({}, 1, 0)",
        "table.unpack({}, 1, 1e7)",
        "table.unpack({}, math.mininteger, math.maxinteger)",
        "table.unpack(setmetatable({}, {__index = function(_, i) return i * 2 end}), 1, 3)",
        "table.concat(table.move({1, 2, 3}, 1, 3, 2), ',')",
        "table.concat(table.move({1, 2, 3}, 2, 3, 1), ',')",
        "table.concat(table.move({1, 2, 3}, 1, 3, 1, {}), ',')",
        "type(table.move({1}, 1, 1, math.maxinteger))",
        "table.move({}, math.mininteger, 1, 1)",
        "table.move(1, 1, 1, 1)",
        "(function() local t = {5, 2, 8, 1, 9, 3} table.sort(t) return table.concat(t, ',') end)()",
        "(function() local t = {5, 2, 8, 1} table.sort(t, function(a, b) return a > b end) return table.concat(t, ',') "
        "end)()",
        "(function() local t = {} for i = 1, 500 do t[i] = (i * 7919) % 1000 end table.sort(t) "
        "for i = 2, 500 do if t[i - 1] > t[i] then return 'unsorted' end end return 'sorted' end)()",
        "table.sort({3, 'a', 1})",
        "table.sort({1, 2}, 5)",
        "table.sort({1, 2, 3, 4, 5}, function() return true end)",
        "table.pack(1, nil, 3).n",
        "table.concat(table.pack(1, 2, 3), ',')",
        "table.pack().n",
    });
}

// string.format gives the format to Lua's own a piece at a time: pieces of many items, errors in a
// later piece, and a long text for "%q" cut between a control character and a digit.
TEST(BoundedStrings, ResultsAndErrorsMatchLuasOwn) {
    const std::string forty = "(function() local t = {} for i = 1, 40 do t[i] = i end return t end)()";
    expect_results_as_luas_own({
        "string.format('%d %s|%5.2f|%-5d|%x|%5s|%.2s|%c', 1, 'x', 3.14159, 42, 255, 'ab', 'abc', 65)",
        "string.format('%q|%q|%q|%q', 'a\\n\\0' .. '1', 1 / 3, math.mininteger, nil)",
        "string.format('%d', 'x')",
        "string.format('%s %d', 'a', 'b')",
        "('%d'):format('x')",
        "string.format('%y', 1)",
        "string.format('%', 1)",
        "string.format('%d')",
        "string.format('%10q', 'x')",
        "string.format('%q', {})",
        "string.format('%s', setmetatable({}, {__tostring = function() return 1 end}))",
        "string.format('%s', setmetatable({}, {__tostring = function() error('no text') end}))",
        "string.format('%0123456789123456789d', 1)",
        "string.format('%%|%s', 'a\\0b')",
        "string.format('%10s', 'a\\0b')",
        "string.format(('%d,'):rep(40), table.unpack(" + forty + "))",
        "string.format(('%d,'):rep(41), table.unpack(" + forty + "))",
        "(function() local t = " + forty + " t[30] = 'x' return string.format(('%d,'):rep(40), table.unpack(t)) end)()",
        "#string.format(('x'):rep(5000) .. '%s' .. ('y'):rep(5000), 'z')",
        "string.format('<%q>', ('\\1' .. '2'):rep(5000)) == '<' .. string.format('%q', ('\\1' .. '2'):rep(5000)) .. '>'",
        "string.format('<%q|%s>', ('\\0' .. 'a\\n\\\\\\\"\\r'):rep(2000), 'end')",
        "string.upper('Hello, World 12')",
        "string.lower('Hello, World \\xC0')",
        "string.reverse('abc')",
        "('abc'):upper()",
        "string.upper(12)",
        "string.lower()",
        "utf8.len('h\\u{E4}l')",
        "utf8.len('ab\\xffc')",
        "utf8.len('abc', 5)",
        "utf8.len('abc', 2, 5)",
        "utf8.len('abc', -2)",
        "utf8.len('\\xed\\xa0\\x80')",
        "utf8.len('\\xed\\xa0\\x80', 1, -1, true)",
        "utf8.len('\\u{7FFFFFFF}', 1, -1, true)",
        "utf8.len('\\xc0\\x80')",
    });
}

}  // namespace
}  // namespace nv::scripting
