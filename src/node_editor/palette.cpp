#include "node_editor/palette.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

#include "visual/graph_builder.h"
#include "visual/unicode.h"

namespace nv::node_editor {

namespace v = nv::visual;

namespace {

constexpr std::array<std::string_view, 16> CATEGORIES{
    "Events", "Output", "Decks", "Resolume", "disguise",  "grandMA3", "Doduza", "PIXERA",
    "Debug",  "Math",   "Logic", "Text",     "Variables", "Tables",   "Flow",   "Other",
};

struct OperatorItem {
    std::string_view op, a, b;
};
constexpr std::array<OperatorItem, 11> OPERATORS{{
    {"+", "0", "1"},
    {"-", "0", "1"},
    {"*", "1", "2"},
    {"/", "1", "2"},
    {"..", "\"a\"", "\"b\""},
    {"==", "0", "0"},
    {"~=", "0", "0"},
    {"<", "0", "1"},
    {">", "1", "0"},
    {"and", "true", "true"},
    {"or", "false", "true"},
}};

std::string joined_param_names(std::span<const v::CatalogueParam> params) {
    std::string out;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i) out += ", ";
        out += params[i].name;
    }
    return out;
}

std::string param_part(const v::CatalogueParam& p) { return p.hint.empty() ? p.name : p.name + ": " + p.hint; }

std::string single_spaced(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && v::is_lua_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !v::is_lua_space(text[i])) ++i;
        if (i > start) {
            if (!out.empty()) out += ' ';
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

v::GraphArg arg_with(std::string name, std::string_view value, bool input, bool output, bool branch, bool editable,
                     bool quotable) {
    v::GraphArg a;
    a.name = std::move(name);
    a.value = std::string(value);
    a.has_input = input;
    a.has_output = output;
    a.is_branch = branch;
    a.value_editable = editable;
    a.quotable = quotable;
    return a;
}

v::GraphArg plain_input(std::string name, std::string_view value) {
    v::GraphArg a = v::make_arg(std::move(name), value);
    a.quotable = false;
    return a;
}
v::GraphArg output_arg(std::string name, std::string_view value) {
    return arg_with(std::move(name), value, false, true, false, false, false);
}
v::GraphArg branch_arg(std::string name) { return arg_with(std::move(name), "", false, false, true, false, false); }
v::GraphArg text_arg(std::string name, std::string_view value) {
    return arg_with(std::move(name), value, false, false, false, true, false);
}

}  // namespace

std::span<const std::string_view> palette_categories() { return CATEGORIES; }

std::vector<PaletteItem> palette_items() { return palette_items(v::node_catalogue()); }

std::vector<PaletteItem> palette_items(const v::NodeCatalogue& catalogue) {
    std::vector<PaletteItem> items;
    items.reserve(catalogue.size() + 40);
    items.push_back({PaletteKind::ScriptEntry});
    for (const v::EventDoc& e : v::event_docs()) items.push_back({.kind = PaletteKind::EventHandler, .event = &e});
    for (const v::CatalogueEntry& e : catalogue)
        if (e.returns == v::ValueType::None) items.push_back({.kind = PaletteKind::CallStatement, .entry = &e});
    for (PaletteKind k :
         {PaletteKind::LocalVariable, PaletteKind::SetVariable, PaletteKind::IfElse, PaletteKind::NumericFor})
        items.push_back({.kind = k});
    items.push_back({.kind = PaletteKind::ForEach, .text = "ipairs"});
    items.push_back({.kind = PaletteKind::ForEach, .text = "pairs"});
    items.push_back({.kind = PaletteKind::Return});
    items.push_back({.kind = PaletteKind::LuaCode});
    for (const OperatorItem& o : OPERATORS)
        items.push_back({.kind = PaletteKind::BinaryOperator, .text = o.op, .input_a = o.a, .input_b = o.b});
    items.push_back({.kind = PaletteKind::Not});
    for (const v::CatalogueEntry& e : catalogue)
        if (e.returns != v::ValueType::None) items.push_back({.kind = PaletteKind::CallValue, .entry = &e});
    for (PaletteKind k : {PaletteKind::CallAny, PaletteKind::LuaValue, PaletteKind::TableValue, PaletteKind::GetField,
                          PaletteKind::SetField})
        items.push_back({.kind = k});
    return items;
}

std::string_view palette_item_category(const PaletteItem& item) {
    switch (item.kind) {
        case PaletteKind::ScriptEntry:
        case PaletteKind::EventHandler:
            return "Events";
        case PaletteKind::CallStatement:
        case PaletteKind::CallValue:
            return item.entry->group;
        case PaletteKind::LocalVariable:
        case PaletteKind::SetVariable:
            return "Variables";
        case PaletteKind::IfElse:
        case PaletteKind::NumericFor:
        case PaletteKind::ForEach:
        case PaletteKind::Return:
            return "Flow";
        case PaletteKind::LuaCode:
        case PaletteKind::LuaValue:
        case PaletteKind::CallAny:
            return "Other";
        case PaletteKind::GetField:
        case PaletteKind::SetField:
        case PaletteKind::TableValue:
            return "Tables";
        case PaletteKind::Not:
            return "Logic";
        case PaletteKind::BinaryOperator:
            if (item.text == "..") return "Text";
            if (item.text == "+" || item.text == "-" || item.text == "*" || item.text == "/") return "Math";
            return "Logic";
    }
    return "Other";
}

namespace {

std::string raw_title(const PaletteItem& item) {
    switch (item.kind) {
        case PaletteKind::ScriptEntry:
            return "Event: script runs (cue)";
        case PaletteKind::EventHandler:
            return "Event: " + std::string(item.event->name) + "(" + joined_param_names(item.event->params) + ")";
        case PaletteKind::CallStatement:
            return "Call: " + item.entry->title;
        case PaletteKind::CallValue:
            return "Value: " + item.entry->name + "(" + joined_param_names(item.entry->params) + ")";
        case PaletteKind::LocalVariable:
            return "Local variable";
        case PaletteKind::SetVariable:
            return "Set variable";
        case PaletteKind::IfElse:
            return "If / else";
        case PaletteKind::NumericFor:
            return "For i = from, to";
        case PaletteKind::Return:
            return "Return";
        case PaletteKind::LuaCode:
            return "Lua code";
        case PaletteKind::LuaValue:
            return "Value: Lua (table, function…)";
        case PaletteKind::GetField:
            return "Value: get field";
        case PaletteKind::SetField:
            return "Set field";
        case PaletteKind::TableValue:
            return "Value: table";
        case PaletteKind::ForEach:
            return item.text == "ipairs" ? "For each item in a list" : "For each pair in a table";
        case PaletteKind::BinaryOperator:
            return "Value: " + single_spaced(v::operator_label(item.text, false));
        case PaletteKind::Not:
            return "Value: not";
        case PaletteKind::CallAny:
            return "Value: call any function";
    }
    return {};
}

}  // namespace

std::string capitalize_first(std::string_view text) {
    if (text.empty()) return {};
    std::size_t pos = 0;
    const char32_t c = v::next_code_point(text, pos);
    const UChar32 upper = u_toupper(static_cast<UChar32>(c));
    std::string out;
    if (upper < 0x80) {
        out.push_back(static_cast<char>(upper));
    } else {
        char buf[4];
        std::int32_t n = 0;
        UBool error = false;
        U8_APPEND(buf, n, 4, upper, error);
        if (error) return std::string(text);
        out.append(buf, static_cast<std::size_t>(n));
    }
    out.append(text.substr(pos));
    return out;
}

std::string palette_item_title(const PaletteItem& item) {
    std::string title = raw_title(item);
    for (std::string_view prefix : {"Event: ", "Call: ", "Value: "}) {
        if (title.starts_with(prefix)) {
            title.erase(0, prefix.size());
            break;
        }
    }
    const std::string_view category = palette_item_category(item);
    if (title.size() > category.size() && title.starts_with(category) && title[category.size()] == ' ')
        return capitalize_first(std::string_view(title).substr(category.size() + 1));
    if (title.size() == category.size() + 1 && title.starts_with(category) && title.back() == ' ') return {};
    return title;
}

std::string entry_help_text(std::string_view help, std::span<const v::CatalogueParam> params,
                            const v::CatalogueParam* extra, std::optional<v::ValueType> result) {
    std::vector<std::string> parts;
    for (const v::CatalogueParam& p : params) parts.push_back(param_part(p));
    if (extra) parts.push_back(param_part(*extra) + " (any number)");
    if (result) parts.push_back(v::to_lower("returns " + std::string(v::display_name(*result))));
    std::string out(help);
    if (parts.empty()) return out;
    out += '\n';
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += " · ";
        out += parts[i];
    }
    return out;
}

std::string palette_item_help(const PaletteItem& item) {
    switch (item.kind) {
        case PaletteKind::ScriptEntry:
            return "Top-level code: runs when the cue fires (or the script loads).";
        case PaletteKind::EventHandler:
            return entry_help_text(item.event->help, item.event->params, nullptr, std::nullopt);
        case PaletteKind::CallStatement:
        case PaletteKind::CallValue: {
            const v::CatalogueEntry& e = *item.entry;
            const bool has_extra = e.vararg.type != v::ValueType::None;
            const std::optional<v::ValueType> result =
                e.returns == v::ValueType::None ? std::nullopt : std::optional<v::ValueType>(e.returns);
            return entry_help_text(e.help, e.params, has_extra ? &e.vararg : nullptr, result);
        }
        case PaletteKind::LocalVariable:
            return "A new local variable.";
        case PaletteKind::SetVariable:
            return "Assign to an existing variable.";
        case PaletteKind::IfElse:
            return "Run one branch or another.";
        case PaletteKind::NumericFor:
            return "Count from one number to another (by step, if set), running the body once per number. The loop "
                   "variable holds the current number; nested loops need different names.";
        case PaletteKind::Return:
            return "Leave the function, optionally with a value.";
        case PaletteKind::LuaCode:
            return "Any Lua, as written.";
        case PaletteKind::LuaValue:
            return "Any Lua value, as written: a table, a function, …";
        case PaletteKind::GetField:
            return "A table's entry: t.key, or t[key] for a computed key.";
        case PaletteKind::SetField:
            return "Set a table's entry: t.key = value.";
        case PaletteKind::TableValue:
            return "A table, an entry per row: list items (#1, #2…) or named ones (+ entry adds one).";
        case PaletteKind::ForEach:
            if (item.text == "ipairs")
                return "Run the body once per item of a list (an array), in order, stopping at the first nil. Gives "
                       "each "
                       "item's position and the item.";
            return "Run the body once per key/value pair of a table, in no particular order.";
        case PaletteKind::BinaryOperator:
            return "a " + std::string(item.text) + " b";
        case PaletteKind::Not:
            return "not x";
        case PaletteKind::CallAny:
            return "Call any function by name and use what it returns.";
    }
    return {};
}

std::vector<SearchRow> search_palette(std::string_view query) {
    const std::vector<PaletteItem> items = palette_items();
    return search_palette(items, query);
}

std::vector<SearchRow> search_palette(std::span<const PaletteItem> items, std::string_view query) {
    const std::string q = v::to_lower(v::trim(query));
    std::vector<SearchRow> rows;
    for (std::string_view category : CATEGORIES) {
        const std::string lower_category = v::to_lower(category);
        bool header = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (palette_item_category(items[i]) != category) continue;
            std::string title = palette_item_title(items[i]);
            std::string help = palette_item_help(items[i]);
            const bool match = q.empty() || contains(v::to_lower(title), q) || contains(lower_category, q) ||
                               contains(v::to_lower(help), q);
            if (!match) continue;
            if (!header) {
                rows.push_back({-1, std::string(category), {}});
                header = true;
            }
            rows.push_back({static_cast<std::int32_t>(i), std::move(title), std::move(help)});
        }
    }
    return rows;
}

std::int32_t first_item_row(std::span<const SearchRow> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].index >= 0) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t step_search_highlight(std::span<const SearchRow> rows, std::int32_t current, std::int32_t step) {
    if (step == 0) return current;
    const std::int64_t n = static_cast<std::int64_t>(rows.size());
    const std::int64_t dir = step > 0 ? 1 : -1;
    std::int64_t e = current;
    while (true) {
        e += dir;
        if (e < 0 || e >= n) return current;
        if (rows[static_cast<std::size_t>(e)].index >= 0) return static_cast<std::int32_t>(e);
    }
}

std::set<std::string, std::less<>> used_value_names(const NodeModel& rows) {
    std::set<std::string, std::less<>> used;
    for (const NodeRow& r : rows.rows())
        if (r.values)
            for (const ValueRow& value : r.values->rows()) used.insert(value.name);
    return used;
}

std::string fresh_variable_name(const NodeModel& rows, std::string_view base) {
    const auto used = used_value_names(rows);
    if (!used.contains(base)) return std::string(base);
    for (std::uint64_t n = 2;; ++n) {
        std::string name = std::string(base) + std::to_string(n);
        if (!used.contains(name)) return name;
    }
}

std::optional<std::string> first_free_name(std::span<const std::string_view> candidates,
                                           const std::set<std::string, std::less<>>& used) {
    for (std::string_view c : candidates)
        if (!used.contains(c)) return std::string(c);
    return std::nullopt;
}

v::GraphNode new_node_from_palette_item(const PaletteItem& item, std::uint32_t id) {
    v::GraphNode n;
    n.id = id;
    auto set = [&n](std::string kind, std::string label, v::NodeClass cls, bool in, bool out) {
        n.kind = std::move(kind);
        n.label = std::move(label);
        n.category = static_cast<std::uint8_t>(cls);
        n.has_flow_in = in;
        n.has_flow_out = out;
    };
    const v::ScriptFunctionTable no_functions;
    switch (item.kind) {
        case PaletteKind::ScriptEntry:
            set("entry", "Script runs (cue fired / load)", v::NodeClass::Entry, false, true);
            break;
        case PaletteKind::EventHandler:
            set(std::string(item.event->name),
                std::string(item.event->name) + " — " + std::string(item.event->short_text), v::NodeClass::EventHandler,
                false, true);
            for (const v::CatalogueParam& p : item.event->params) n.args.push_back(output_arg(p.name, ""));
            break;
        case PaletteKind::CallStatement:
            set(item.entry->name, item.entry->title, v::NodeClass::Call, true, true);
            n.args = v::default_call_arguments(no_functions, *item.entry);
            break;
        case PaletteKind::CallValue: {
            set("call::", item.entry->name + "()", v::NodeClass::Expression, false, false);
            n.args.push_back(text_arg("fn", item.entry->name));
            auto rest = v::default_call_arguments(no_functions, *item.entry);
            n.args.insert(n.args.end(), rest.begin(), rest.end());
            break;
        }
        case PaletteKind::LocalVariable:
            set("local", "local x", v::NodeClass::Variable, true, true);
            n.args.push_back(arg_with("x", "0", true, true, false, true, true));
            break;
        case PaletteKind::SetVariable:
            set("set", "set x", v::NodeClass::Variable, true, true);
            n.args.push_back(arg_with("x", "x + 1", true, true, false, true, true));
            break;
        case PaletteKind::IfElse:
            set("if", "If", v::NodeClass::Flow, true, true);
            n.args.push_back(arg_with("if", "true", true, false, true, true, false));
            n.args.push_back(branch_arg("else"));
            break;
        case PaletteKind::NumericFor:
            set("for", "For", v::NodeClass::Flow, true, true);
            n.args.push_back(plain_input("from", "1"));
            n.args.push_back(plain_input("to", "4"));
            n.args.push_back(plain_input("step", ""));
            n.args.push_back(output_arg("i", "each number"));
            n.args.push_back(branch_arg("body"));
            break;
        case PaletteKind::Return:
            set("return", "Return", v::NodeClass::Flow, true, false);
            n.args.push_back(v::make_arg("value", "nil"));
            break;
        case PaletteKind::LuaCode:
            set("raw", "Lua", v::NodeClass::RawLua, true, true);
            n.args.push_back(text_arg("", "-- any Lua"));
            break;
        case PaletteKind::LuaValue:
            set("raw::", "Lua value", v::NodeClass::Expression, false, false);
            n.args.push_back(text_arg("", "{ 1, 2, 3 }"));
            break;
        case PaletteKind::GetField:
            set("index::", "Get field", v::NodeClass::Expression, false, false);
            n.args.push_back(plain_input("table", "t"));
            n.args.push_back(v::make_arg("key", "\"key\""));
            break;
        case PaletteKind::SetField:
            set("setfield", "Set field", v::NodeClass::Flow, true, true);
            n.args.push_back(plain_input("table", "t"));
            n.args.push_back(v::make_arg("key", "\"key\""));
            n.args.push_back(v::make_arg("value", "1"));
            break;
        case PaletteKind::TableValue:
            set("table::", "Table", v::NodeClass::Expression, false, false);
            n.args.push_back(v::make_arg("#1", "1"));
            n.args.push_back(v::make_arg("#2", "2"));
            break;
        case PaletteKind::ForEach: {
            const std::string_view it = item.text;
            set(std::string(it), std::string(v::foreach_title(it)), v::NodeClass::Flow, true, true);
            n.args.push_back(plain_input("list", "{}"));
            n.args.push_back(v::order_argument(it));
            n.args.push_back(v::default_loop_variable(it, it == "ipairs" ? "i" : "k", 0, 2));
            n.args.push_back(v::default_loop_variable(it, "v", 1, 2));
            n.args.push_back(branch_arg("body"));
            break;
        }
        case PaletteKind::BinaryOperator:
            set("binop:" + std::string(item.text) + ":", v::operator_label(item.text, false), v::NodeClass::Expression,
                false, false);
            n.args.push_back(v::make_arg("a", item.input_a));
            n.args.push_back(v::make_arg("b", item.input_b));
            break;
        case PaletteKind::Not:
            set("unop:not:", v::operator_label("not", true), v::NodeClass::Expression, false, false);
            n.args.push_back(v::make_arg("x", "true"));
            break;
        case PaletteKind::CallAny:
            set("call::", "call a function", v::NodeClass::Expression, false, false);
            n.args.push_back(text_arg("fn", "f"));
            n.args.push_back(v::make_arg("arg", "0"));
            break;
    }
    // Pins past the last argument slot cannot be drawn or wired.
    if (n.args.size() > v::MAX_NODE_ARGS) n.args.resize(v::MAX_NODE_ARGS);
    return n;
}

}  // namespace nv::node_editor
