// Recursive-descent parser for Lua 5.4 that follows lparser.c closely, so it accepts and rejects
// what luac5.4 does, including the checks luac makes while compiling (break and goto targets,
// labels, <const> and <close>, "...", nesting depth). Unlike luac it keeps going after an error:
// the failed statement's tokens become an ErrorStat and parsing resumes at the next statement.
// Hand-written because no packaged Lua parser keeps comments and white space.
#include <fmt/format.h>

#include "lua_syntax/tree.h"

namespace nv::lua_syntax {

namespace {

// luac counts a level per statement and sub-expression and stops at the 199th (LUAI_MAXCCALLS).
constexpr int max_levels = 198;
// luac allows 200 local variables per function (MAXVARS).
constexpr std::size_t max_locals = 200;
// A broken text can yield an error per statement; the first ones are kept.
constexpr std::size_t max_errors = 200;

struct SyntaxError {};

enum class VarKind : std::uint8_t { Regular, Const, Close };

struct Var {
    std::string_view name;
    VarKind kind;
};
struct Label {
    std::string_view name;
    std::uint32_t line;
    std::uint32_t nactvar;
};
struct PendingGoto {
    std::string_view name;  // "break" for a break
    std::uint32_t line;
    std::uint32_t nactvar;
    TokenIndex token;
};
struct Scope {
    std::uint32_t nactvar, first_label, first_goto;
    bool loop;
};
struct Func {
    std::uint32_t first_var;  // into vars
    std::uint32_t nactive = 0;
    std::uint32_t first_label, first_goto, first_scope;
    bool vararg;
    std::uint32_t line;
};

struct BinaryPriority {
    int left, right;
};

bool binary_priority(const Token& t, BinaryPriority& p) {
    switch (t.sym) {
        case Sym::Plus:
        case Sym::Minus:
            p = {10, 10};
            return true;
        case Sym::Star:
        case Sym::Percent:
        case Sym::Slash:
        case Sym::DoubleSlash:
            p = {11, 11};
            return true;
        case Sym::Caret:
            p = {14, 13};
            return true;
        case Sym::Amp:
            p = {6, 6};
            return true;
        case Sym::Pipe:
            p = {4, 4};
            return true;
        case Sym::Tilde:
            p = {5, 5};
            return true;
        case Sym::Shl:
        case Sym::Shr:
            p = {7, 7};
            return true;
        case Sym::Concat:
            p = {9, 8};
            return true;
        case Sym::Eq:
        case Sym::Lt:
        case Sym::Le:
        case Sym::Ne:
        case Sym::Gt:
        case Sym::Ge:
            p = {3, 3};
            return true;
        case Sym::And:
            p = {2, 2};
            return true;
        case Sym::Or:
            p = {1, 1};
            return true;
        default:
            return false;
    }
}
constexpr int unary_priority = 12;

class Parser {
public:
    explicit Parser(Chunk& c) : ts_(c.tokens), t_(c.tree), errors_(c.errors) {}

    void run() {
        std::uint32_t n = static_cast<std::uint32_t>(ts_.tokens.size());
        t_.exprs.reserve(n / 2);
        t_.stats.reserve(n / 6);
        t_.lists.reserve(n / 2);
        open_func(true, 0);
        std::vector<std::uint32_t> stats;
        for (;;) {
            statlist(stats, true);
            if (kind() == TokenKind::EndOfText) break;
            error_here("'<eof>' expected");
            // After a return the statements read on; a stray "end" or "until" is skipped.
            if (block_follow(true)) {
                TokenIndex start = pos_;
                resync(start, true);
                add_error_stat(stats, start);
            }
        }
        close_func();
        t_.root = add_block(stats);
    }

private:
    const TokenStream& ts_;
    SyntaxTree& t_;
    std::vector<Diagnostic>& errors_;
    TokenIndex pos_ = 0;
    int level_ = 0;
    std::size_t parse_errors_ = 0;
    std::vector<Var> vars_;
    std::vector<Label> labels_;
    std::vector<PendingGoto> gotos_;
    std::vector<Scope> scopes_;
    std::vector<Func> funcs_;

    // ---- tokens ----
    const Token& cur() const { return ts_.tokens[pos_]; }
    Sym sym() const { return cur().sym; }
    TokenKind kind() const { return cur().kind; }
    bool at(Sym s) const {
        return cur().sym == s && (cur().kind == TokenKind::Keyword || cur().kind == TokenKind::Symbol);
    }
    TokenIndex advance() {
        TokenIndex i = pos_;
        if (kind() != TokenKind::EndOfText) ++pos_;
        return i;
    }
    TokenIndex prev() const { return pos_ > 0 ? pos_ - 1 : 0; }
    bool block_follow(bool with_until) const {
        if (kind() == TokenKind::EndOfText) return true;
        if (kind() != TokenKind::Keyword) return false;
        return sym() == Sym::Else || sym() == Sym::Elseif || sym() == Sym::End || (with_until && sym() == Sym::Until);
    }

    // ---- errors ----
    std::string near(TokenIndex i) const {
        if (ts_.tokens[i].kind == TokenKind::EndOfText) return "near <eof>";
        return fmt::format("near '{}'", error_excerpt(ts_.token_text(i)));
    }
    void report(TokenIndex at_token, std::string message) {
        const Token& tk = ts_.tokens[at_token];
        if (!errors_.empty() && errors_.back().stage == Diagnostic::Stage::Parsing && errors_.back().offset == tk.start)
            return;  // one error per place: a failed statement often fails its parent there too
        if (parse_errors_ >= max_errors) return;
        ++parse_errors_;
        Diagnostic d;
        d.stage = Diagnostic::Stage::Parsing;
        d.offset = tk.start;
        d.line = tk.line;
        d.column = tk.column;
        d.message = fmt::format("{} at {}:{}", message, tk.line, tk.column + 1);
        errors_.push_back(std::move(d));
    }
    void error_here(std::string_view what) { report(pos_, fmt::format("{} {}", what, near(pos_))); }
    [[noreturn]] void fail(std::string_view what) {
        error_here(what);
        throw SyntaxError{};
    }
    TokenIndex expect(Sym s) {
        if (!at(s)) fail(fmt::format("'{}' expected", sym_text(s)));
        return advance();
    }
    // A closing keyword; when it is missing at the end of a block the statement is kept.
    TokenIndex expect_match(Sym what, Sym opener, std::uint32_t line) {
        if (at(what)) return advance();
        std::string msg = cur().line == line ? fmt::format("'{}' expected", sym_text(what))
                                             : fmt::format("'{}' expected (to close '{}' at line {})", sym_text(what),
                                                           sym_text(opener), line);
        if (block_follow(true)) {
            error_here(msg);
            return no_token;
        }
        fail(msg);
    }
    TokenIndex expect_name() {
        if (kind() != TokenKind::Name) fail("<name> expected");
        return advance();
    }

    struct Level {
        Parser& p;
        explicit Level(Parser& parser) : p(parser) {
            if (++p.level_ > max_levels) {
                --p.level_;
                p.fail(fmt::format("too deeply nested (more than {} levels)", max_levels));
            }
        }
        ~Level() { --p.level_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
    };

    // ---- tree building ----
    ListRange store(const std::uint32_t* data, std::size_t n) {
        ListRange r{static_cast<std::uint32_t>(t_.lists.size()), static_cast<std::uint32_t>(n)};
        t_.lists.insert(t_.lists.end(), data, data + n);
        return r;
    }
    ListRange store(const std::vector<std::uint32_t>& v) { return store(v.data(), v.size()); }
    ExprId add_expr(ExprNode n, TokenIndex first, TokenIndex last) {
        t_.exprs.push_back({n, first, last});
        return static_cast<ExprId>(t_.exprs.size() - 1);
    }
    StatId add_stat(StatNode n, TokenIndex first, TokenIndex last) {
        t_.stats.push_back({n, first, last});
        return static_cast<StatId>(t_.stats.size() - 1);
    }
    BlockId add_block(const std::vector<std::uint32_t>& stats) {
        t_.blocks.push_back({store(stats)});
        return static_cast<BlockId>(t_.blocks.size() - 1);
    }
    TokenIndex last_of(ExprId e) const { return t_.exprs[e].last; }
    TokenIndex first_of(ExprId e) const { return t_.exprs[e].first; }

    // ---- scopes (mirrors lparser.c's bookkeeping) ----
    Func& fs() { return funcs_.back(); }
    void open_func(bool vararg, std::uint32_t line) {
        funcs_.push_back({static_cast<std::uint32_t>(vars_.size()), 0, static_cast<std::uint32_t>(labels_.size()),
                          static_cast<std::uint32_t>(gotos_.size()), static_cast<std::uint32_t>(scopes_.size()), vararg,
                          line});
        enter_block(false);
    }
    void close_func() {
        leave_block();
        vars_.resize(fs().first_var);
        funcs_.pop_back();
    }
    void enter_block(bool loop) {
        scopes_.push_back({fs().nactive, static_cast<std::uint32_t>(labels_.size()),
                           static_cast<std::uint32_t>(gotos_.size()), loop});
    }
    void leave_block() {
        Scope bl = scopes_.back();
        vars_.resize(fs().first_var + bl.nactvar);
        fs().nactive = bl.nactvar;
        if (bl.loop) create_label("break", 0, false);
        labels_.resize(bl.first_label);
        bool outermost = scopes_.size() - 1 == fs().first_scope;
        if (!outermost) {
            for (std::size_t i = bl.first_goto; i < gotos_.size(); ++i) gotos_[i].nactvar = bl.nactvar;
        } else if (bl.first_goto < gotos_.size()) {
            for (std::size_t i = bl.first_goto; i < gotos_.size(); ++i) {
                const PendingGoto& g = gotos_[i];
                if (g.name == "break")
                    report(g.token, fmt::format("break outside a loop at line {}", g.line));
                else
                    report(g.token, fmt::format("no visible label '{}' for goto at line {}", g.name, g.line));
            }
            gotos_.resize(bl.first_goto);
        }
        scopes_.pop_back();
    }
    void declare(std::string_view name, VarKind kind, TokenIndex at_token) {
        if (vars_.size() + 1 - fs().first_var > max_locals) {
            report(at_token, fmt::format("too many local variables (limit is {}) in {}", max_locals,
                                         funcs_.size() == 1 ? std::string("main function")
                                                            : fmt::format("function at line {}", fs().line)));
            throw SyntaxError{};
        }
        vars_.push_back({name, kind});
    }
    void activate(std::uint32_t n) { fs().nactive += n; }
    // The variable a name refers to: locals of this function, then those of the enclosing ones.
    const Var* resolve(std::string_view name) const {
        for (std::size_t f = funcs_.size(); f-- > 0;) {
            const Func& fn = funcs_[f];
            for (std::uint32_t i = fn.nactive; i-- > 0;)
                if (vars_[fn.first_var + i].name == name) return &vars_[fn.first_var + i];
        }
        return nullptr;
    }
    void check_readonly(TokenIndex name) {
        auto text = ts_.token_text(name);
        if (const Var* v = resolve(text); v && v->kind != VarKind::Regular)
            report(name, fmt::format("attempt to assign to const variable '{}'", text));
    }
    const Label* find_label(std::string_view name) const {
        for (std::size_t i = fs_const().first_label; i < labels_.size(); ++i)
            if (labels_[i].name == name) return &labels_[i];
        return nullptr;
    }
    const Func& fs_const() const { return funcs_.back(); }
    void create_label(std::string_view name, std::uint32_t line, bool last) {
        const Scope& bl = scopes_.back();
        Label l{name, line, last ? bl.nactvar : fs().nactive};
        labels_.push_back(l);
        for (std::size_t i = bl.first_goto; i < gotos_.size();) {
            if (gotos_[i].name == name) {
                if (gotos_[i].nactvar < l.nactvar) {
                    const Var& v = vars_[fs().first_var + gotos_[i].nactvar];
                    report(gotos_[i].token, fmt::format("<goto {}> at line {} jumps into the scope of local '{}'",
                                                        gotos_[i].name, gotos_[i].line, v.name));
                }
                gotos_.erase(gotos_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

    // ---- recovery ----
    struct Saved {
        std::size_t vars, labels, gotos, scopes, funcs;
        std::uint32_t nactive;
    };
    Saved save() const {
        return {vars_.size(), labels_.size(), gotos_.size(), scopes_.size(), funcs_.size(), funcs_.back().nactive};
    }
    void restore(const Saved& s) {
        funcs_.resize(s.funcs);
        scopes_.resize(s.scopes);
        vars_.resize(s.vars);
        labels_.resize(s.labels);
        gotos_.resize(s.gotos);
        fs().nactive = s.nactive;
    }
    bool statement_start() const {
        if (kind() == TokenKind::Keyword) {
            switch (sym()) {
                case Sym::Local:
                case Sym::Function:
                case Sym::If:
                case Sym::While:
                case Sym::For:
                case Sym::Repeat:
                case Sym::Do:
                case Sym::Return:
                case Sym::Break:
                case Sym::Goto:
                    return true;
                default:
                    return false;
            }
        }
        if (at(Sym::DoubleColon) || at(Sym::Semicolon)) return true;
        // A name or "(" that opens a line most likely starts a statement.
        if (kind() == TokenKind::Name || at(Sym::LParen)) return pos_ == 0 || ts_.tokens[pos_ - 1].line < cur().line;
        return false;
    }
    // Skips to the next statement start, always past at least one token unless the error left us
    // at a block end an enclosing statement will take.
    void resync(TokenIndex start, bool top) {
        bool moved = pos_ > start;
        while (kind() != TokenKind::EndOfText) {
            if (moved && statement_start()) return;
            if (!top && block_follow(true)) return;
            advance();
            moved = true;
        }
    }
    void add_error_stat(std::vector<std::uint32_t>& stats, TokenIndex start) {
        if (pos_ > start) stats.push_back(add_stat(ErrorStat{}, start, pos_ - 1));
    }

    // ---- statements ----
    void statlist(std::vector<std::uint32_t>& stats, bool top) {
        while (!block_follow(true)) {
            TokenIndex start = pos_;
            Saved saved = save();
            bool was_return = at(Sym::Return);
            try {
                stats.push_back(statement());
                if (was_return) return;  // 'return' must be the last statement
            } catch (const SyntaxError&) {
                restore(saved);
                resync(start, top);
                add_error_stat(stats, start);
            }
        }
    }

    BlockId block() {
        enter_block(false);
        std::vector<std::uint32_t> stats;
        statlist(stats, false);
        leave_block();
        return add_block(stats);
    }

    StatId statement() {
        Level level(*this);
        std::uint32_t line = cur().line;
        if (kind() == TokenKind::Keyword || kind() == TokenKind::Symbol) {
            switch (sym()) {
                case Sym::Semicolon: {
                    TokenIndex t = advance();
                    return add_stat(EmptyStat{t}, t, t);
                }
                case Sym::If:
                    return if_stat(line);
                case Sym::While:
                    return while_stat(line);
                case Sym::Do: {
                    TokenIndex d = advance();
                    BlockId b = block();
                    TokenIndex e = expect_match(Sym::End, Sym::Do, line);
                    return add_stat(DoStat{d, b, e}, d, e == no_token ? prev() : e);
                }
                case Sym::For:
                    return for_stat(line);
                case Sym::Repeat:
                    return repeat_stat(line);
                case Sym::Function:
                    return function_stat(line);
                case Sym::Local: {
                    TokenIndex l = advance();
                    if (at(Sym::Function)) return local_function(l);
                    return local_stat(l);
                }
                case Sym::DoubleColon:
                    return label_stat();
                case Sym::Return:
                    return return_stat();
                case Sym::Break: {
                    TokenIndex b = advance();
                    gotos_.push_back({"break", line, fs().nactive, b});
                    return add_stat(BreakStat{b}, b, b);
                }
                case Sym::Goto: {
                    TokenIndex g = advance();
                    TokenIndex name = expect_name();
                    auto text = ts_.token_text(name);
                    if (!find_label(text)) gotos_.push_back({text, line, fs().nactive, g});
                    return add_stat(GotoStat{g, name}, g, name);
                }
                default:
                    break;
            }
        }
        return expr_stat();
    }

    StatId if_stat(std::uint32_t line) {
        std::vector<IfClause> clauses;
        TokenIndex first = pos_;
        do {
            IfClause c;
            c.keyword = advance();
            c.condition = expr();
            c.then_kw = expect(Sym::Then);
            c.body = block();
            clauses.push_back(c);
        } while (at(Sym::Elseif));
        if (at(Sym::Else)) {
            IfClause c{advance(), no_node, no_token, no_node};
            c.body = block();
            clauses.push_back(c);
        }
        TokenIndex e = expect_match(Sym::End, Sym::If, line);
        ListRange r{static_cast<std::uint32_t>(t_.clauses.size()), static_cast<std::uint32_t>(clauses.size())};
        t_.clauses.insert(t_.clauses.end(), clauses.begin(), clauses.end());
        return add_stat(IfStat{r, e}, first, e == no_token ? prev() : e);
    }

    StatId while_stat(std::uint32_t line) {
        TokenIndex w = advance();
        ExprId cond = expr();
        enter_block(true);
        TokenIndex d = expect(Sym::Do);
        BlockId b = block();
        TokenIndex e = expect_match(Sym::End, Sym::While, line);
        leave_block();
        return add_stat(WhileStat{w, cond, d, b, e}, w, e == no_token ? prev() : e);
    }

    StatId repeat_stat(std::uint32_t line) {
        TokenIndex r = advance();
        enter_block(true);
        enter_block(false);
        std::vector<std::uint32_t> stats;
        statlist(stats, false);
        BlockId b = add_block(stats);
        TokenIndex u = expect_match(Sym::Until, Sym::Repeat, line);
        ExprId cond = no_node;
        if (u != no_token) cond = expr();  // sees the body's locals
        leave_block();
        leave_block();
        return add_stat(RepeatStat{r, b, u, cond}, r, prev());
    }

    StatId for_stat(std::uint32_t line) {
        TokenIndex f = advance();
        enter_block(true);
        TokenIndex name = expect_name();
        StatId result;
        if (at(Sym::Assign)) {
            TokenIndex assign = advance();
            for (int i = 0; i < 3; ++i) declare("(for state)", VarKind::Regular, name);
            declare(ts_.token_text(name), VarKind::Regular, name);
            ExprId start = expr();
            expect(Sym::Comma);
            ExprId limit = expr();
            ExprId step = no_node;
            if (at(Sym::Comma)) {
                advance();
                step = expr();
            }
            activate(3);
            TokenIndex d = expect(Sym::Do);
            BlockId b = for_body(1);
            TokenIndex e = expect_match(Sym::End, Sym::For, line);
            result =
                add_stat(NumericForStat{f, name, assign, start, limit, step, d, b, e}, f, e == no_token ? prev() : e);
        } else if (at(Sym::Comma) || at(Sym::In)) {
            std::vector<std::uint32_t> names{name};
            for (int i = 0; i < 4; ++i) declare("(for state)", VarKind::Regular, name);
            declare(ts_.token_text(name), VarKind::Regular, name);
            while (at(Sym::Comma)) {
                advance();
                TokenIndex n = expect_name();
                declare(ts_.token_text(n), VarKind::Regular, n);
                names.push_back(n);
            }
            TokenIndex in = expect(Sym::In);
            std::vector<std::uint32_t> values;
            explist(values);
            activate(4);
            TokenIndex d = expect(Sym::Do);
            BlockId b = for_body(static_cast<std::uint32_t>(names.size()));
            TokenIndex e = expect_match(Sym::End, Sym::For, line);
            result =
                add_stat(GenericForStat{f, store(names), in, store(values), d, b, e}, f, e == no_token ? prev() : e);
        } else {
            fail("'=' or 'in' expected");
        }
        leave_block();
        return result;
    }

    BlockId for_body(std::uint32_t nvars) {
        enter_block(false);
        activate(nvars);
        BlockId b = block();
        leave_block();
        return b;
    }

    StatId function_stat(std::uint32_t line) {
        TokenIndex f = advance();
        std::vector<std::uint32_t> names{expect_name()};
        while (at(Sym::Dot)) {
            advance();
            names.push_back(expect_name());
        }
        TokenIndex method = no_token;
        if (at(Sym::Colon)) {
            advance();
            method = expect_name();
        }
        std::uint32_t body = function_body(f, method != no_token, line);
        if (names.size() == 1 && method == no_token) check_readonly(names[0]);
        return add_stat(FunctionStat{store(names), method, body}, f,
                        t_.functions[body].end_kw == no_token ? prev() : t_.functions[body].end_kw);
    }

    StatId local_function(TokenIndex local_kw) {
        std::uint32_t line = cur().line;
        TokenIndex f = advance();
        TokenIndex name = expect_name();
        declare(ts_.token_text(name), VarKind::Regular, name);
        activate(1);
        std::uint32_t body = function_body(f, false, line);
        return add_stat(LocalFunctionStat{local_kw, name, body}, local_kw, prev());
    }

    StatId local_stat(TokenIndex local_kw) {
        std::vector<std::uint32_t> names, attribs;
        int closes = 0;
        do {
            if (!names.empty()) advance();  // ","
            TokenIndex name = expect_name();
            VarKind kind = VarKind::Regular;
            TokenIndex attrib = no_token;
            if (at(Sym::Lt)) {
                advance();
                attrib = expect_name();
                expect(Sym::Gt);
                auto a = ts_.token_text(attrib);
                if (a == "const") {
                    kind = VarKind::Const;
                } else if (a == "close") {
                    kind = VarKind::Close;
                    if (++closes > 1) report(attrib, "multiple to-be-closed variables in local list");
                } else {
                    report(attrib, fmt::format("unknown attribute '{}'", a));
                }
            }
            declare(ts_.token_text(name), kind, name);
            names.push_back(name);
            attribs.push_back(attrib);
        } while (at(Sym::Comma));
        TokenIndex assign = no_token;
        std::vector<std::uint32_t> values;
        if (at(Sym::Assign)) {
            assign = advance();
            explist(values);
        }
        activate(static_cast<std::uint32_t>(names.size()));
        return add_stat(LocalStat{local_kw, store(names), store(attribs), assign, store(values)}, local_kw, prev());
    }

    // After "::" name "::", the no-op statements that follow decide whether the label ends its
    // block (then gotos may jump to it past locals), as lparser.c's labelstat does.
    StatId label_stat() {
        std::uint32_t line = cur().line;
        TokenIndex open = advance();
        TokenIndex name = expect_name();
        TokenIndex close = expect(Sym::DoubleColon);
        auto text = ts_.token_text(name);
        if (const Label* l = find_label(text))
            report(name, fmt::format("label '{}' already defined on line {}", text, l->line));
        create_label(text, line, label_is_last());
        return add_stat(LabelStat{open, name, close}, open, close);
    }
    bool label_is_last() const {
        TokenIndex i = pos_;
        auto is = [&](TokenIndex k, Sym s) {
            const Token& t = ts_.tokens[k];
            return t.sym == s && t.kind == TokenKind::Symbol;
        };
        for (;;) {
            if (is(i, Sym::Semicolon)) {
                ++i;
            } else if (is(i, Sym::DoubleColon) && ts_.tokens[i + 1].kind == TokenKind::Name &&
                       is(i + 2, Sym::DoubleColon)) {
                i += 3;
            } else {
                break;
            }
        }
        const Token& t = ts_.tokens[i];
        if (t.kind == TokenKind::EndOfText) return true;
        return t.kind == TokenKind::Keyword && (t.sym == Sym::Else || t.sym == Sym::Elseif || t.sym == Sym::End);
    }

    StatId return_stat() {
        TokenIndex r = advance();
        std::vector<std::uint32_t> values;
        if (!block_follow(true) && !at(Sym::Semicolon)) explist(values);
        TokenIndex semi = no_token;
        if (at(Sym::Semicolon)) semi = advance();
        return add_stat(ReturnStat{r, store(values), semi}, r, prev());
    }

    StatId expr_stat() {
        TokenIndex first = pos_;
        ExprId e = suffixed_expr();
        if (at(Sym::Assign) || at(Sym::Comma)) {
            std::vector<std::uint32_t> targets{e};
            check_target(e);
            // Each further target is one level deeper, as in lparser.c's restassign.
            int extra = 0;
            struct Restore {
                Parser& p;
                int& n;
                ~Restore() { p.level_ -= n; }
            } restore_levels{*this, extra};
            while (at(Sym::Comma)) {
                advance();
                ExprId next = suffixed_expr();
                check_target(next);
                targets.push_back(next);
                if (++level_ > max_levels) {
                    --level_;
                    fail(fmt::format("too deeply nested (more than {} levels)", max_levels));
                }
                ++extra;
            }
            TokenIndex assign = expect(Sym::Assign);
            std::vector<std::uint32_t> values;
            explist(values);
            return add_stat(AssignStat{store(targets), assign, store(values)}, first, prev());
        }
        if (!is_call(e)) fail("syntax error");
        return add_stat(CallStat{e}, first, prev());
    }
    bool is_call(ExprId e) const {
        auto* s = std::get_if<SuffixedExpr>(&t_.exprs[e].node);
        if (!s) return false;
        auto k = t_.suffixes[s->suffixes.begin + s->suffixes.count - 1].kind;
        return k == SuffixKind::Call || k == SuffixKind::MethodCall;
    }
    void check_target(ExprId e) {
        const Expr& x = t_.exprs[e];
        if (auto* n = std::get_if<NameExpr>(&x.node)) {
            check_readonly(n->token);
            return;
        }
        if (std::get_if<SuffixedExpr>(&x.node) && !is_call(e)) return;
        fail("syntax error");
    }

    // ---- functions ----
    std::uint32_t function_body(TokenIndex function_kw, bool method, std::uint32_t line) {
        FunctionBody fb;
        fb.function_kw = function_kw;
        open_func(false, line);
        if (method) {
            declare("self", VarKind::Regular, function_kw);
            activate(1);
        }
        fb.open = expect(Sym::LParen);
        std::vector<std::uint32_t> params;
        if (!at(Sym::RParen)) {
            do {
                if (at(Sym::Dots)) {
                    fb.vararg = advance();
                    fs().vararg = true;
                } else if (kind() == TokenKind::Name) {
                    TokenIndex p = advance();
                    declare(ts_.token_text(p), VarKind::Regular, p);
                    params.push_back(p);
                } else {
                    fail("<name> or '...' expected");
                }
            } while (fb.vararg == no_token && at(Sym::Comma) && (advance(), true));
        }
        activate(static_cast<std::uint32_t>(params.size()));
        fb.params = store(params);
        fb.close = expect(Sym::RParen);
        std::vector<std::uint32_t> stats;
        statlist(stats, false);
        fb.body = add_block(stats);
        fb.end_kw = expect_match(Sym::End, Sym::Function, line);
        close_func();
        t_.functions.push_back(fb);
        return static_cast<std::uint32_t>(t_.functions.size() - 1);
    }

    // ---- expressions ----
    void explist(std::vector<std::uint32_t>& out) {
        out.push_back(expr());
        while (at(Sym::Comma)) {
            advance();
            out.push_back(expr());
        }
    }

    ExprId expr() { return subexpr(0); }

    ExprId subexpr(int limit) {
        Level level(*this);
        ExprId lhs;
        if ((kind() == TokenKind::Keyword && sym() == Sym::Not) ||
            (kind() == TokenKind::Symbol && (sym() == Sym::Minus || sym() == Sym::Hash || sym() == Sym::Tilde))) {
            TokenIndex op = advance();
            ExprId operand = subexpr(unary_priority);
            lhs = add_expr(UnaryExpr{op, operand}, op, last_of(operand));
        } else {
            lhs = simple_expr();
        }
        BinaryPriority p;
        while ((kind() == TokenKind::Keyword || kind() == TokenKind::Symbol) && binary_priority(cur(), p) &&
               p.left > limit) {
            TokenIndex op = advance();
            ExprId rhs = subexpr(p.right);
            lhs = add_expr(BinaryExpr{lhs, op, rhs}, first_of(lhs), last_of(rhs));
        }
        return lhs;
    }

    ExprId simple_expr() {
        TokenIndex t = pos_;
        switch (kind()) {
            case TokenKind::Number:
                advance();
                return add_expr(NumberExpr{t}, t, t);
            case TokenKind::QuotedString:
            case TokenKind::LongString:
                advance();
                return add_expr(StringExpr{t}, t, t);
            case TokenKind::Keyword:
                switch (sym()) {
                    case Sym::Nil:
                        advance();
                        return add_expr(NilExpr{t}, t, t);
                    case Sym::True:
                        advance();
                        return add_expr(TrueExpr{t}, t, t);
                    case Sym::False:
                        advance();
                        return add_expr(FalseExpr{t}, t, t);
                    case Sym::Function: {
                        std::uint32_t line = cur().line;
                        advance();
                        std::uint32_t body = function_body(t, false, line);
                        return add_expr(FunctionExpr{body}, t, prev());
                    }
                    default:
                        break;
                }
                break;
            case TokenKind::Symbol:
                if (sym() == Sym::Dots) {
                    if (!fs().vararg) report(t, "cannot use '...' outside a vararg function");
                    advance();
                    return add_expr(VarargExpr{t}, t, t);
                }
                if (sym() == Sym::LBrace) return table();
                break;
            default:
                break;
        }
        return suffixed_expr();
    }

    ExprId primary_expr() {
        TokenIndex t = pos_;
        if (kind() == TokenKind::Name) {
            advance();
            return add_expr(NameExpr{t}, t, t);
        }
        if (at(Sym::LParen)) {
            std::uint32_t line = cur().line;
            advance();
            ExprId inner = expr();
            if (!at(Sym::RParen)) {
                fail(cur().line == line ? std::string("')' expected")
                                        : fmt::format("')' expected (to close '(' at line {})", line));
            }
            TokenIndex close = advance();
            return add_expr(ParenExpr{t, inner, close}, t, close);
        }
        fail("unexpected symbol");
    }

    ExprId suffixed_expr() {
        ExprId prefix = primary_expr();
        std::vector<Suffix> suffixes;
        for (;;) {
            Suffix s;
            s.first = pos_;
            if (at(Sym::Dot)) {
                s.kind = SuffixKind::Field;
                advance();
                s.name = expect_name();
            } else if (at(Sym::LBracket)) {
                s.kind = SuffixKind::Index;
                advance();
                s.key = expr();
                expect(Sym::RBracket);
            } else if (at(Sym::Colon)) {
                s.kind = SuffixKind::MethodCall;
                advance();
                s.name = expect_name();
                s.args = call_args();
            } else if (at(Sym::LParen) || at(Sym::LBrace) || kind() == TokenKind::QuotedString ||
                       kind() == TokenKind::LongString) {
                s.kind = SuffixKind::Call;
                s.args = call_args();
            } else {
                break;
            }
            s.last = prev();
            suffixes.push_back(s);
        }
        if (suffixes.empty()) return prefix;
        ListRange r{static_cast<std::uint32_t>(t_.suffixes.size()), static_cast<std::uint32_t>(suffixes.size())};
        t_.suffixes.insert(t_.suffixes.end(), suffixes.begin(), suffixes.end());
        return add_expr(SuffixedExpr{prefix, r}, first_of(prefix), prev());
    }

    CallArgs call_args() {
        CallArgs a;
        std::uint32_t line = cur().line;
        if (kind() == TokenKind::QuotedString || kind() == TokenKind::LongString) {
            a.kind = ArgsKind::String;
            TokenIndex t = advance();
            ExprId s = add_expr(StringExpr{t}, t, t);
            a.values = store(&s, 1);
            return a;
        }
        if (at(Sym::LBrace)) {
            a.kind = ArgsKind::Table;
            ExprId tb = table();
            a.values = store(&tb, 1);
            return a;
        }
        if (!at(Sym::LParen)) fail("function arguments expected");
        a.kind = ArgsKind::Parens;
        a.open = advance();
        std::vector<std::uint32_t> values, commas;
        if (!at(Sym::RParen)) {
            values.push_back(expr());
            while (at(Sym::Comma)) {
                commas.push_back(advance());
                values.push_back(expr());
            }
        }
        if (!at(Sym::RParen))
            fail(cur().line == line ? std::string("')' expected")
                                    : fmt::format("')' expected (to close '(' at line {})", line));
        a.close = advance();
        a.values = store(values);
        a.separators = store(commas);
        return a;
    }

    ExprId table() {
        std::uint32_t line = cur().line;
        TokenIndex open = advance();
        std::vector<TableField> fields;
        while (!at(Sym::RBrace)) {
            TableField f;
            f.first = pos_;
            if (kind() == TokenKind::Name && ts_.tokens[pos_ + 1].kind == TokenKind::Symbol &&
                ts_.tokens[pos_ + 1].sym == Sym::Assign) {
                f.kind = FieldKind::Named;
                f.name = advance();
                advance();
                f.value = expr();
            } else if (at(Sym::LBracket)) {
                f.kind = FieldKind::Keyed;
                advance();
                f.key = expr();
                expect(Sym::RBracket);
                expect(Sym::Assign);
                f.value = expr();
            } else {
                f.kind = FieldKind::Positional;
                f.value = expr();
            }
            f.last = prev();
            if (at(Sym::Comma) || at(Sym::Semicolon)) {
                f.separator = advance();
                fields.push_back(f);
            } else {
                fields.push_back(f);
                break;
            }
        }
        if (!at(Sym::RBrace))
            fail(cur().line == line ? std::string("'}' expected")
                                    : fmt::format("'}}' expected (to close '{{' at line {})", line));
        TokenIndex close = advance();
        ListRange r{static_cast<std::uint32_t>(t_.fields.size()), static_cast<std::uint32_t>(fields.size())};
        t_.fields.insert(t_.fields.end(), fields.begin(), fields.end());
        return add_expr(TableExpr{open, close, r}, open, close);
    }
};

}  // namespace

std::vector<std::string> Chunk::error_texts() const {
    std::vector<std::string> out;
    out.reserve(errors.size());
    for (auto& e : errors) out.push_back(e.text());
    return out;
}

std::string_view Chunk::text_of(TokenIndex first, TokenIndex last) const {
    if (first == no_token || last == no_token || last < first) return {};
    auto start = tokens.tokens[first].start;
    return std::string_view(tokens.text).substr(start, tokens.tokens[last].end - start);
}

Chunk parse(std::string_view text) {
    Chunk c;
    c.tokens = tokenize(text);
    c.errors = c.tokens.errors;
    Parser(c).run();
    return c;
}

}  // namespace nv::lua_syntax
