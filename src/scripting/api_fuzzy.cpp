// fuzzyMatch, fuzzyScore and fuzzyFind: titles compared the way the setlist compares them. The
// edit distances run here in C, so they watch the run's time limit themselves: a huge table or
// text stops with the time-limit error instead of holding the script thread.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "project/title_match.h"
#include "scripting/lua_args.h"
#include "scripting/script_api.h"
#include "scripting/time_limit.h"

namespace nv::scripting {

namespace {

constexpr lua_Number kDefaultThreshold = 0.8;

enum class Status : std::uint8_t { Ok, TimedOut, NoMemory };

struct Scores {
    double similarity = 0;  // as title_similarity: 1 when one contains the other
    double edit = 0;        // 1 - distance / longer length, also when one contains the other
    bool a_empty = false, b_empty = false;
};

// Edit distance with unit costs; none once the run's time limit has passed (checked every 64 rows).
std::optional<std::size_t> distance_in_time(lua_State* L, std::u32string_view a, std::u32string_view b) {
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((i & 63) == 63 && time_limit_passed(L)) return std::nullopt;
        cur[0] = i + 1;
        for (std::size_t j = 0; j < b.size(); ++j)
            cur[j + 1] = std::min({prev[j] + (a[i] == b[j] ? 0 : 1), cur[j] + 1, prev[j + 1] + 1});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Scores two normalised texts. Runs no Lua; the caller raises on a status other than Ok.
Status score_normalized(lua_State* L, std::u32string_view a, std::u32string_view b, Scores& out) {
    out.a_empty = a.empty();
    out.b_empty = b.empty();
    if (a.empty() || b.empty()) {
        out.similarity = out.edit = a.empty() && b.empty() ? 1.0 : 0.0;
        return Status::Ok;
    }
    std::optional<std::size_t> d;
    try {
        d = distance_in_time(L, a, b);
    } catch (const std::bad_alloc&) {
        return Status::NoMemory;
    }
    if (!d) return Status::TimedOut;
    const double longer = static_cast<double>(std::max(a.size(), b.size()));
    out.edit = 1.0 - static_cast<double>(*d) / longer;
    const bool contains = a.find(b) != std::u32string_view::npos || b.find(a) != std::u32string_view::npos;
    out.similarity = contains ? 1.0 : out.edit;
    return Status::Ok;
}

Status score_texts(lua_State* L, std::string_view a, std::string_view b, Scores& out) {
    try {
        return score_normalized(L, project::normalize_title_chars(a), project::normalize_title_chars(b), out);
    } catch (const std::bad_alloc&) {
        return Status::NoMemory;
    }
}

Status score_candidate(lua_State* L, std::u32string_view query, std::string_view candidate, Scores& out) {
    try {
        return score_normalized(L, query, project::normalize_title_chars(candidate), out);
    } catch (const std::bad_alloc&) {
        return Status::NoMemory;
    }
}

// Raises for a status other than Ok.
void check_status(lua_State* L, Status status) {
    if (status == Status::TimedOut) check_time_limit(L);
    if (status != Status::Ok) luaL_error(L, "not enough memory");
}

// The optional threshold at `arg`, 0-1; NaN fails the test too.
lua_Number threshold_at(const LuaArgs& args, int arg) {
    const lua_Number t = args.absent(arg) ? kDefaultThreshold : args.number(arg);
    if (!(t >= 0.0 && t <= 1.0)) {
        // The shortest decimal that reads back to the same value: 1.5, 2, -0.1.
        char text[64] = "NaN";
        if (!std::isnan(t)) {
            const auto written = std::to_chars(text, text + sizeof text - 1, t);
            *written.ptr = '\0';
        }
        luaL_error(args.L, "fuzzy threshold must be 0-1, got %s", text);
    }
    return t;
}

int fuzzy_match(lua_State* L) {
    const LuaArgs args{L, "fuzzyMatch"};
    const TextArg a = args.text(1);
    const TextArg b = args.text(2);
    const lua_Number threshold = threshold_at(args, 3);
    Scores s;
    check_status(L, score_texts(L, a.view(), b.view(), s));
    // Both empty match; exactly one empty never does.
    const bool match = s.a_empty || s.b_empty ? s.a_empty && s.b_empty : s.similarity >= threshold;
    lua_pushboolean(L, match);
    return 1;
}

int fuzzy_score(lua_State* L) {
    const LuaArgs args{L, "fuzzyScore"};
    const TextArg a = args.text(1);
    const TextArg b = args.text(2);
    Scores s;
    check_status(L, score_texts(L, a.view(), b.view(), s));
    lua_pushnumber(L, s.similarity);
    return 1;
}

// Whether tie key a sorts before b, byte by byte (a proper prefix first).
bool tie_before(lua_State* L, int a, int b) {
    std::size_t na = 0, nb = 0;
    const char* sa = lua_tolstring(L, a, &na);
    const char* sb = lua_tolstring(L, b, &nb);
    const int c = std::memcmp(sa, sb, std::min(na, nb));
    return c < 0 || (c == 0 && na < nb);
}

// The query normalised once, kept in a userdata so that nothing with a destructor lives while
// the loop below may raise.
std::u32string_view normalized_query(lua_State* L, std::string_view text) {
    std::size_t size = 0;
    bool failed = false;
    try {
        size = project::normalize_title_chars(text).size();
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed) luaL_error(L, "not enough memory");
    auto* chars = static_cast<char32_t*>(lua_newuserdatauv(L, (size + 1) * sizeof(char32_t), 0));
    try {
        const std::u32string normalized = project::normalize_title_chars(text);
        std::copy(normalized.begin(), normalized.end(), chars);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed) luaL_error(L, "not enough memory");
    return {chars, size};
}

int fuzzy_find(lua_State* L) {
    const LuaArgs args{L, "fuzzyFind"};
    const TextArg text = args.text(1);
    args.table(2);
    const lua_Number threshold = threshold_at(args, 3);
    lua_settop(L, 3);
    const std::u32string_view query = normalized_query(L, text.view());  // slot 4
    luaL_checkstack(L, 8, "fuzzyFind");
    lua_pushnil(L);  // 5: best value
    lua_pushnil(L);  // 6: best key
    lua_pushnil(L);  // 7: best tie key
    constexpr int kBestValue = 5, kBestKey = 6, kBestTie = 7;

    // A list when its pairs are exactly the keys 1 to its border: then the values are the
    // candidates, otherwise the keys.
    lua_Unsigned pairs = 0;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        lua_pop(L, 1);
        if ((++pairs & 255) == 0) check_time_limit(L);
    }
    const bool list = pairs != 0 && pairs == lua_rawlen(L, 2);

    bool have_best = false;
    Scores best;
    lua_Unsigned seen = 0;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {  // key at -2, value at -1
        if ((++seen & 255) == 0) check_time_limit(L);
        const int candidate = list ? -1 : -2;
        if (lua_type(L, candidate) != LUA_TSTRING) {
            lua_pop(L, 1);
            continue;
        }
        std::size_t n = 0;
        const char* bytes = lua_tolstring(L, candidate, &n);
        Scores s;
        check_status(L, score_candidate(L, query, std::string_view(bytes, n), s));
        if (s.similarity < threshold) {
            lua_pop(L, 1);
            continue;
        }
        if (list)
            lua_pushfstring(L, "%I", lua_tointeger(L, -2));
        else
            lua_pushvalue(L, -2);
        const int tie = lua_gettop(L);
        const bool better = !have_best || s.similarity > best.similarity ||
                            (s.similarity == best.similarity &&
                             (s.edit > best.edit || (s.edit == best.edit && tie_before(L, tie, kBestTie))));
        if (better) {
            lua_replace(L, kBestTie);
            lua_pushvalue(L, -1);
            lua_replace(L, kBestValue);
            lua_pushvalue(L, -2);
            lua_replace(L, kBestKey);
            best = s;
            have_best = true;
        } else {
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    if (!have_best) {
        lua_pushnil(L);
        lua_pushnil(L);
        lua_pushnil(L);
        return 3;
    }
    lua_pushvalue(L, kBestValue);
    lua_pushvalue(L, kBestKey);
    lua_pushnumber(L, best.similarity);
    return 3;
}

}  // namespace

std::vector<ApiFunction> fuzzy_api_functions() {
    return {
        {"fuzzyMatch", fuzzy_match, nullptr}, {"fuzzyScore", fuzzy_score, nullptr}, {"fuzzyFind", fuzzy_find, nullptr}};
}

}  // namespace nv::scripting
