#include "visual/catalogue.h"

#include <array>
#include <atomic>
#include <mutex>

#include "script_docs/api_docs.h"

namespace nv::visual {

namespace {

using T = ValueType;
namespace docs = script_docs;

T value_type(docs::ValueKind kind) {
    switch (kind) {
        case docs::ValueKind::Number:
            return T::Number;
        case docs::ValueKind::Text:
            return T::String;
        case docs::ValueKind::Bool:
            return T::Bool;
        case docs::ValueKind::Table:
            return T::Table;
        case docs::ValueKind::Any:
            return T::Any;
    }
    return T::Any;
}

CatalogueParam catalogue_param(const docs::ParamDoc& d) {
    return {std::string(d.name), std::string(d.example), std::string(d.hint), value_type(d.kind)};
}

std::vector<CatalogueParam> catalogue_params(std::span<const docs::ParamDoc> params) {
    std::vector<CatalogueParam> out;
    out.reserve(params.size());
    for (const docs::ParamDoc& d : params) out.push_back(catalogue_param(d));
    return out;
}

// The script API's documented functions, in palette order.
std::vector<CatalogueEntry> fixed_entries() {
    const CatalogueParam no_vararg{"", "", "", T::None};
    std::vector<CatalogueEntry> e;
    e.reserve(docs::api_docs().size());
    for (const docs::ApiFunctionDoc& d : docs::api_docs())
        e.push_back({std::string(d.name), std::string(d.title), std::string(d.category), std::string(d.help),
                     catalogue_params(d.params), d.optional_count,
                     d.variadic ? catalogue_param(*d.variadic) : no_vararg,
                     d.returns ? value_type(*d.returns) : T::None});
    return e;
}

const std::vector<EventDoc>& events() {
    static const std::vector<EventDoc> list = [] {
        std::vector<EventDoc> out;
        for (const docs::EventDoc& d : docs::event_docs())
            out.push_back({d.name, d.title, d.help, catalogue_params(d.params)});
        return out;
    }();
    return list;
}

SignatureParam signature_param(const CatalogueParam& c) { return {c.name, c.default_text, c.type}; }

std::atomic<ModuleTextSource> text_source{nullptr};
std::atomic<bool> catalogue_built{false};

}  // namespace

std::span<const std::string_view> module_keys() {
    static constexpr std::array<std::string_view, 5> keys{"resolume", "disguise", "ma", "doduza", "pixera"};
    return keys;
}

std::string_view module_label(std::string_view key) {
    if (key == "resolume") return "Resolume";
    if (key == "disguise") return "disguise";
    if (key == "ma") return "grandMA3";
    if (key == "doduza") return "Doduza";
    if (key == "pixera") return "PIXERA";
    return "Modules";
}

NodeCatalogue build_node_catalogue(std::span<const ModuleText> modules) {
    NodeCatalogue c = fixed_entries();
    for (const ModuleText& m : modules) {
        auto more = module_entries(m);
        c.insert(c.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return c;
}

bool set_module_text_source(ModuleTextSource source) {
    if (catalogue_built.load()) return false;
    text_source.store(source);
    return true;
}

const NodeCatalogue& node_catalogue() {
    static std::once_flag once;
    static NodeCatalogue catalogue;
    std::call_once(once, [] {
        catalogue_built.store(true);
        std::vector<ModuleText> texts;
        if (ModuleTextSource source = text_source.load()) texts = source();
        catalogue = build_node_catalogue(texts);
    });
    return catalogue;
}

std::span<const EventDoc> event_docs() { return events(); }

const EventDoc* event_entry_for(std::string_view name) {
    for (const EventDoc& d : events())
        if (d.name == name) return &d;
    return nullptr;
}

CallSignature catalogue_entry_for(const ScriptFunctionTable& script_functions, std::string_view name) {
    return catalogue_entry_for(node_catalogue(), script_functions, name);
}

CallSignature catalogue_entry_for(const NodeCatalogue& catalogue, const ScriptFunctionTable& script_functions,
                                  std::string_view name) {
    for (const CatalogueEntry& e : catalogue) {
        if (e.name != name) continue;
        CallSignature s;
        s.title = e.title;
        s.params.reserve(e.params.size());
        for (const CatalogueParam& cp : e.params) s.params.push_back(signature_param(cp));
        if (e.vararg.type != T::None) s.vararg = signature_param(e.vararg);
        s.optional_count = e.optional_count;
        s.source = SignatureSource::Catalogue;
        return s;
    }
    if (const EventDoc* d = event_entry_for(name)) {
        CallSignature s;
        s.title = std::string(name) + "()";
        for (const CatalogueParam& cp : d->params) s.params.push_back(signature_param(cp));
        s.source = SignatureSource::EventHandler;
        return s;
    }
    if (auto it = script_functions.find(name); it != script_functions.end()) return it->second;
    CallSignature s;
    s.title = std::string(name) + "()";
    s.vararg = SignatureParam{"arg", "0", T::Any};
    s.source = SignatureSource::Unknown;
    return s;
}

std::string operator_symbol(std::string_view kind) {
    KindKeyParts parts = split_kind_key(kind);
    std::string_view op = parts.second;
    if (op == "==") return "=";
    if (op == "~=") return "\u2260";
    if (op == "<=") return "\u2264";
    if (op == ">=") return "\u2265";
    if (op == "*") return "\u00D7";
    if (op == "/") return "\u00F7";
    if (op == "-" && (parts.first == "binop" || parts.first == "unop")) return "\u2212";
    return std::string(op);
}

std::string operator_label(std::string_view op, bool unary) {
    std::string_view words;
    if (op == "+")
        words = "add";
    else if (op == "-")
        words = unary ? "negate" : "subtract";
    else if (op == "*")
        words = "multiply";
    else if (op == "/")
        words = "divide";
    else if (op == "//")
        words = "floor divide";
    else if (op == "%")
        words = "remainder";
    else if (op == "^")
        words = "power";
    else if (op == "..")
        words = "join";
    else if (op == "==")
        words = "equals";
    else if (op == "~=")
        words = "not equal";
    else if (op == "<")
        words = "less than";
    else if (op == "<=")
        words = "at most";
    else if (op == ">")
        words = "greater than";
    else if (op == ">=")
        words = "at least";
    else if (op == "#" && unary)
        words = "length";
    else if (op == "~" && unary)
        words = "bitwise not";
    if (words.empty()) return std::string(op);
    return std::string(op) + "   " + std::string(words);
}

}  // namespace nv::visual
