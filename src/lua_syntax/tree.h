#pragma once
// The syntax tree of a Lua 5.4 chunk. Nodes live in arrays of the tree and point at each other by
// index; every node knows its first and last token, so its exact text (and the comments around
// it, as the tokens' trivia) can be read back from the token stream.
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "lua_syntax/tokens.h"

namespace nv::lua_syntax {

using ExprId = std::uint32_t;
using StatId = std::uint32_t;
using BlockId = std::uint32_t;
inline constexpr std::uint32_t no_node = std::numeric_limits<std::uint32_t>::max();

// A run of entries in one of the tree's list arrays.
struct ListRange {
    std::uint32_t begin = 0, count = 0;
};

// ---- expressions ----

struct NilExpr {
    TokenIndex token;
};
struct TrueExpr {
    TokenIndex token;
};
struct FalseExpr {
    TokenIndex token;
};
struct NumberExpr {
    TokenIndex token;
};
struct StringExpr {
    TokenIndex token;
};  // quoted or long string
struct VarargExpr {
    TokenIndex token;
};
struct NameExpr {
    TokenIndex token;
};
struct FunctionExpr {
    std::uint32_t body;
};  // index into SyntaxTree::functions
struct TableExpr {
    TokenIndex open, close;  // "{" and "}" (close is no_token when missing)
    ListRange fields;        // into SyntaxTree::fields
};
struct BinaryExpr {
    ExprId lhs;
    TokenIndex op;  // the operator token as written
    ExprId rhs;
};
struct UnaryExpr {
    TokenIndex op;
    ExprId operand;
};
struct ParenExpr {
    TokenIndex open;
    ExprId inner;
    TokenIndex close;
};
// A prefix (a name or a parenthesised expression) followed by field reads, indexes and calls.
struct SuffixedExpr {
    ExprId prefix;
    ListRange suffixes;  // into SyntaxTree::suffixes, at least one
};
using ExprNode = std::variant<NilExpr, TrueExpr, FalseExpr, NumberExpr, StringExpr, VarargExpr, NameExpr, FunctionExpr,
                              TableExpr, BinaryExpr, UnaryExpr, ParenExpr, SuffixedExpr>;

struct Expr {
    ExprNode node;
    TokenIndex first = no_token, last = no_token;
};

enum class ArgsKind : std::uint8_t { Parens, String, Table };

// Call arguments: "(" values ")", a single string, or a single table constructor.
struct CallArgs {
    ArgsKind kind = ArgsKind::Parens;
    TokenIndex open = no_token, close = no_token;  // the parentheses (Parens only)
    ListRange values;                              // ExprIds in SyntaxTree::lists
    ListRange separators;                          // the "," tokens, in SyntaxTree::lists
};

enum class SuffixKind : std::uint8_t { Field, Index, Call, MethodCall };

struct Suffix {
    SuffixKind kind = SuffixKind::Field;
    TokenIndex first = no_token, last = no_token;
    TokenIndex name = no_token;  // Field: the name after "."; MethodCall: the name after ":"
    ExprId key = no_node;        // Index: the expression between the brackets
    CallArgs args;               // Call and MethodCall
};

enum class FieldKind : std::uint8_t { Positional, Named, Keyed };

struct TableField {
    FieldKind kind = FieldKind::Positional;
    TokenIndex first = no_token, last = no_token;  // without the separator
    TokenIndex name = no_token;                    // Named: the key's name
    ExprId key = no_node;                          // Keyed: the expression between the brackets
    ExprId value = no_node;
    TokenIndex separator = no_token;  // the "," or ";" after the field, when written
};

struct FunctionBody {
    TokenIndex function_kw = no_token;             // "function"
    TokenIndex open = no_token, close = no_token;  // the parameter list's parentheses
    ListRange params;                              // name tokens, in SyntaxTree::lists
    TokenIndex vararg = no_token;                  // "..." in the parameter list
    BlockId body = no_node;
    TokenIndex end_kw = no_token;
};

// ---- statements ----

struct Block {
    ListRange statements;  // StatIds in SyntaxTree::lists; a return, when there is one, is the last
};

struct EmptyStat {
    TokenIndex semicolon;
};
struct LocalStat {
    TokenIndex local_kw;
    ListRange names;       // name tokens
    ListRange attributes;  // per name: the attribute's name token ("const", "close") or no_token
    TokenIndex assign = no_token;
    ListRange values;  // ExprIds
};
struct AssignStat {
    ListRange targets;  // ExprIds: names and suffixed expressions ending in a field read or index
    TokenIndex assign;
    ListRange values;
};
struct CallStat {
    ExprId call;
};  // a SuffixedExpr whose last suffix is a call
struct DoStat {
    TokenIndex do_kw;
    BlockId body;
    TokenIndex end_kw;
};
struct WhileStat {
    TokenIndex while_kw;
    ExprId condition;
    TokenIndex do_kw;
    BlockId body;
    TokenIndex end_kw;
};
struct RepeatStat {
    TokenIndex repeat_kw;
    BlockId body;
    TokenIndex until_kw;
    ExprId condition;
};
struct IfClause {
    TokenIndex keyword;  // "if", "elseif" or "else"
    ExprId condition;    // no_node for else
    TokenIndex then_kw;  // no_token for else
    BlockId body;
};
struct IfStat {
    ListRange clauses;  // into SyntaxTree::clauses
    TokenIndex end_kw;
};
struct NumericForStat {
    TokenIndex for_kw, name, assign;
    ExprId start, limit, step;  // step is no_node when not written
    TokenIndex do_kw;
    BlockId body;
    TokenIndex end_kw;
};
struct GenericForStat {
    TokenIndex for_kw;
    ListRange names;  // name tokens
    TokenIndex in_kw;
    ListRange values;  // ExprIds
    TokenIndex do_kw;
    BlockId body;
    TokenIndex end_kw;
};
struct FunctionStat {
    ListRange names;               // name tokens of a.b.c
    TokenIndex method = no_token;  // the name after ":"
    std::uint32_t body;            // into SyntaxTree::functions
};
struct LocalFunctionStat {
    TokenIndex local_kw, name;
    std::uint32_t body;
};
struct ReturnStat {
    TokenIndex return_kw;
    ListRange values;
    TokenIndex semicolon = no_token;
};
struct BreakStat {
    TokenIndex token;
};
struct GotoStat {
    TokenIndex goto_kw, name;
};
struct LabelStat {
    TokenIndex open, name, close;
};
// Tokens the parser skipped after a syntax error, kept so no text is lost.
struct ErrorStat {};

using StatNode = std::variant<EmptyStat, LocalStat, AssignStat, CallStat, DoStat, WhileStat, RepeatStat, IfStat,
                              NumericForStat, GenericForStat, FunctionStat, LocalFunctionStat, ReturnStat, BreakStat,
                              GotoStat, LabelStat, ErrorStat>;

struct Stat {
    StatNode node;
    TokenIndex first = no_token, last = no_token;
};

struct SyntaxTree {
    std::vector<Expr> exprs;
    std::vector<Stat> stats;
    std::vector<Block> blocks;
    std::vector<Suffix> suffixes;
    std::vector<TableField> fields;
    std::vector<IfClause> clauses;
    std::vector<FunctionBody> functions;
    std::vector<std::uint32_t> lists;  // ids and token indices of every ListRange above but those with their own array
    BlockId root = no_node;

    std::span<const std::uint32_t> list(ListRange r) const { return {lists.data() + r.begin, r.count}; }
    std::span<const Suffix> suffixes_of(const SuffixedExpr& e) const {
        return {suffixes.data() + e.suffixes.begin, e.suffixes.count};
    }
    std::span<const TableField> fields_of(const TableExpr& e) const {
        return {fields.data() + e.fields.begin, e.fields.count};
    }
    std::span<const IfClause> clauses_of(const IfStat& s) const {
        return {clauses.data() + s.clauses.begin, s.clauses.count};
    }
    std::span<const std::uint32_t> statements(BlockId b) const { return list(blocks[b].statements); }
};

// A parsed text: its tokens, its tree and every error, lexical ones first.
struct Chunk {
    TokenStream tokens;
    SyntaxTree tree;
    std::vector<Diagnostic> errors;

    bool ok() const { return errors.empty(); }
    std::vector<std::string> error_texts() const;
    // Text from the first to the last token, without the trivia around them.
    std::string_view text_of(TokenIndex first, TokenIndex last) const;
    std::string_view text_of(const Expr& e) const { return text_of(e.first, e.last); }
    std::string_view text_of(const Stat& s) const { return text_of(s.first, s.last); }
};

// Parses a Lua 5.4 chunk as luac5.4 reads a file (a "#" first line is skipped). Always returns a
// tree: statements before an error are kept and parsing resumes at the next statement.
Chunk parse(std::string_view text);

}  // namespace nv::lua_syntax
