// fuzzyMatch, fuzzyScore and fuzzyFind: titles compared the way the setlist compares them. The
// normalising and the edit distances run here in C, so they count their work and look at the
// run's time limit as they go (native_limits.h), and their buffers come from the sandbox's
// allocator: a huge table or text stops with the time-limit error or "not enough memory" instead
// of holding the script thread or growing the program past the cap.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "project/title_match.h"
#include "scripting/lua_args.h"
#include "scripting/native_limits.h"
#include "scripting/script_api.h"
#include "scripting/time_limit.h"

namespace nv::scripting {

namespace {

constexpr lua_Number kDefaultThreshold = 0.8;
// Bytes normalised between looks at the time limit.
constexpr std::size_t kPiece = 1024;

enum class Status : std::uint8_t { Ok, TimedOut, NoMemory };

struct Scores {
    double similarity = 0;  // as title_similarity: 1 when one contains the other
    double edit = 0;        // 1 - distance / longer length, also when one contains the other
    bool a_empty = false, b_empty = false;
};

// The normalised characters of `text` into `out` (room for text.size(), which a full lower-case
// mapping never passes), a piece at a time. Never raises: a C++ string lives in this frame.
Status normalize_into(std::string_view text, char32_t* out, std::size_t& count, WorkMeter& meter) {
    count = 0;
    try {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = piece_end(text, at, kPiece);
            const std::u32string chars = project::normalize_title_chars(text.substr(at, end - at));
            if (chars.size() > text.size() - count) return Status::NoMemory;
            std::copy(chars.begin(), chars.end(), out + count);
            count += chars.size();
            if (meter.passed(4 * (end - at))) return Status::TimedOut;
            at = end;
        }
    } catch (const std::bad_alloc&) {
        return Status::NoMemory;
    }
    return Status::Ok;
}

struct Normalized {
    const char32_t* chars = nullptr;
    std::size_t size = 0;
    std::u32string_view view() const { return {chars, size}; }
};

// Raises for a status other than Ok.
void check_status(lua_State* L, Status status) {
    if (status == Status::TimedOut) check_time_limit(L);
    if (status != Status::Ok) luaL_error(L, "not enough memory");
}

// `text` normalised into the scratch buffer at `slot`.
Normalized normalized_at(lua_State* L, int slot, std::string_view text, WorkMeter& meter) {
    auto* out = static_cast<char32_t*>(scratch_at(L, slot, text.size(), sizeof(char32_t)));
    Normalized n{out, 0};
    check_status(L, normalize_into(text, out, n.size, meter));
    return n;
}

// Edit distance with unit costs, in two rows sized by the shorter text (`rows` holds both).
std::size_t distance(std::u32string_view a, std::u32string_view b, std::uint32_t* rows, WorkMeter& meter) {
    if (a.size() < b.size()) std::swap(a, b);
    if (b.empty()) return a.size();
    std::uint32_t* prev = rows;
    std::uint32_t* cur = rows + b.size() + 1;
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<std::uint32_t>(j);
    for (std::size_t i = 0; i < a.size(); ++i) {
        cur[0] = static_cast<std::uint32_t>(i + 1);
        for (std::size_t from = 0; from < b.size(); from += kWorkPerLook) {
            const std::size_t to = std::min(b.size(), from + kWorkPerLook);
            for (std::size_t j = from; j < to; ++j)
                cur[j + 1] = std::min({prev[j] + (a[i] == b[j] ? 0u : 1u), cur[j] + 1, prev[j + 1] + 1});
            meter.charge(to - from);
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Whether `needle` occurs in `hay`.
bool contains(std::u32string_view hay, std::u32string_view needle, WorkMeter& meter) {
    if (needle.size() > hay.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && hay[i + k] == needle[k]) ++k;
        if (k == needle.size()) return true;
        meter.charge(k + 1);
    }
    return false;
}

// Scores two normalised texts; the rows of the distance come from the scratch at `rows_slot`.
Scores score(lua_State* L, Normalized na, Normalized nb, int rows_slot, WorkMeter& meter) {
    Scores out;
    const std::u32string_view a = na.view(), b = nb.view();
    out.a_empty = a.empty();
    out.b_empty = b.empty();
    if (a.empty() || b.empty()) {
        out.similarity = out.edit = a.empty() && b.empty() ? 1.0 : 0.0;
        return out;
    }
    const std::size_t rows = 2 * (std::min(a.size(), b.size()) + 1);
    auto* cells = static_cast<std::uint32_t*>(scratch_at(L, rows_slot, rows, sizeof(std::uint32_t)));
    const std::size_t d = distance(a, b, cells, meter);
    const double longer = static_cast<double>(std::max(a.size(), b.size()));
    out.edit = 1.0 - static_cast<double>(d) / longer;
    out.similarity = contains(a, b, meter) || contains(b, a, meter) ? 1.0 : out.edit;
    return out;
}

// Scores the texts at stack slots 1 and 2, with three scratch slots from `scratch` on.
Scores score_args(lua_State* L, std::string_view a, std::string_view b, int scratch) {
    WorkMeter meter(L);
    const Normalized na = normalized_at(L, scratch, a, meter);
    const Normalized nb = normalized_at(L, scratch + 1, b, meter);
    return score(L, na, nb, scratch + 2, meter);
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
    lua_settop(L, 6);  // 4-6: scratch
    const Scores s = score_args(L, a.view(), b.view(), 4);
    // Both empty match; exactly one empty never does.
    const bool match = s.a_empty || s.b_empty ? s.a_empty && s.b_empty : s.similarity >= threshold;
    lua_pushboolean(L, match);
    return 1;
}

int fuzzy_score(lua_State* L) {
    const LuaArgs args{L, "fuzzyScore"};
    const TextArg a = args.text(1);
    const TextArg b = args.text(2);
    lua_settop(L, 5);  // 3-5: scratch
    const Scores s = score_args(L, a.view(), b.view(), 3);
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

int fuzzy_find(lua_State* L) {
    const LuaArgs args{L, "fuzzyFind"};
    const TextArg text = args.text(1);
    args.table(2);
    const lua_Number threshold = threshold_at(args, 3);
    lua_settop(L, 9);  // 4-6: scratch
    constexpr int kQuery = 4, kCandidate = 5, kRows = 6, kBestValue = 7, kBestKey = 8, kBestTie = 9;
    luaL_checkstack(L, 8, "fuzzyFind");
    WorkMeter meter(L);
    const Normalized query = normalized_at(L, kQuery, text.view(), meter);
    // What a pair costs to visit, in the meter's units.
    constexpr std::size_t kPairWork = 16;

    // A list when its pairs are exactly the keys 1 to its border: then the values are the
    // candidates, otherwise the keys.
    lua_Unsigned pairs = 0;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        lua_pop(L, 1);
        ++pairs;
        meter.charge(kPairWork);
    }
    const bool list = pairs != 0 && pairs == lua_rawlen(L, 2);

    bool have_best = false;
    Scores best;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {  // key at -2, value at -1
        meter.charge(kPairWork);
        const int candidate = list ? -1 : -2;
        if (lua_type(L, candidate) != LUA_TSTRING) {
            lua_pop(L, 1);
            continue;
        }
        std::size_t n = 0;
        const char* bytes = lua_tolstring(L, candidate, &n);
        const Normalized candidate_chars = normalized_at(L, kCandidate, std::string_view(bytes, n), meter);
        const Scores s = score(L, query, candidate_chars, kRows, meter);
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
