#include "visual/catalogue.h"

#include <array>
#include <atomic>
#include <mutex>

namespace nv::visual {

namespace {

using T = ValueType;

CatalogueParam p(std::string name, std::string def, T type, std::string hint = {}) {
    return {std::move(name), std::move(def), std::move(hint), type};
}
// A default that is a Lua string literal.
std::string str(std::string_view s) { return "\"" + std::string(s) + "\""; }
const CatalogueParam no_vararg{"", "", "", T::None};

CatalogueEntry entry(std::string name, std::string title, std::string group, std::string help,
                     std::vector<CatalogueParam> params, std::uint32_t optional, CatalogueParam vararg, T returns) {
    return {std::move(name),   std::move(title), std::move(group),  std::move(help),
            std::move(params), optional,         std::move(vararg), returns};
}

std::vector<CatalogueEntry> fixed_entries() {
    const CatalogueParam universe_artnet = p("universe", "0", T::Number, "Art-Net universe");
    const CatalogueParam universe_sacn = p("universe", "1", T::Number, "sACN universe, 1-63999");
    const CatalogueParam threshold = p("threshold", "0.8", T::Number, "how alike, 0-1 (default 0.8)");
    std::vector<CatalogueEntry> e;
    e.reserve(25);
    e.push_back(entry("sendOSC", "Send OSC", "Output", "Send an OSC message to the configured OSC output.",
                      {p("address", str("/cue"), T::String, "OSC address")}, 0, p("arg", "1", T::Any, "argument"),
                      T::None));
    e.push_back(
        entry("sendOSCDest", "Send OSC to", "Output", "Send an OSC message to a specific host and port.",
              {p("ip", str("127.0.0.1"), T::String, "destination IP"), p("port", "8000", T::Number, "destination port"),
               p("address", str("/cue"), T::String, "OSC address")},
              0, p("arg", "1", T::Any, "argument"), T::None));
    e.push_back(entry(
        "sendArtnet", "Send Art-Net", "Output", "Set one DMX channel over Art-Net.",
        {universe_artnet, p("address", "1", T::Number, "DMX slot, 0-511 (0 is channel 1)"), p("value", "255", T::Number, "0-255")}, 0,
        no_vararg, T::None));
    e.push_back(entry("sendMidiCC", "Send MIDI CC", "Output", "Send a MIDI control change.",
                      {p("channel", "1", T::Number, "MIDI channel, 1-16"),
                       p("controller", "20", T::Number, "controller number"), p("value", "127", T::Number, "0-127")},
                      0, no_vararg, T::None));
    e.push_back(entry("sendMidiNote", "Send MIDI note", "Output", "Send a MIDI note on.",
                      {p("channel", "1", T::Number, "MIDI channel, 1-16"), p("note", "60", T::Number, "note number"),
                       p("velocity", "127", T::Number, "0-127")},
                      0, no_vararg, T::None));
    e.push_back(entry("print", "Print", "Debug", "Write to the viewer's log.", {}, 0,
                      p("value", str("hello"), T::Any, "value to print"), T::None));
    e.push_back(entry("sendUDP", "Send UDP", "Output", "Send one UDP datagram to an IP address.",
                      {p("host", str("127.0.0.1"), T::String, "destination IP (no name lookup)"),
                       p("port", "9000", T::Number, "destination port"),
                       p("data", str("hello"), T::Any, "text, sent byte for byte, or a table of byte values")},
                      0, no_vararg, T::None));
    e.push_back(entry(
        "sendSACN", "Send sACN", "Output",
        "Set one DMX channel over sACN. The universe keeps its other channels and is resent every "
        "second until stopSACN.",
        {universe_sacn, p("channel", "1", T::Number, "DMX channel, 1-512"), p("value", "255", T::Number, "0-255")}, 0,
        no_vararg, T::None));
    e.push_back(entry("sendSACNFrame", "Send sACN channels", "Output",
                      "Set consecutive DMX channels over sACN, from a start channel.",
                      {universe_sacn, p("values", "{ 255, 0, 0 }", T::Table, "channel values, 0-255"),
                       p("startChannel", "1", T::Number, "first channel (default 1)")},
                      1, no_vararg, T::None));
    e.push_back(entry("setSACNDestination", "sACN destination", "Output",
                      "Send an sACN universe to one IP address (unicast); nil or \"\" goes back to multicast.",
                      {universe_sacn, p("ip", str("10.0.0.5"), T::String, "IPv4 address, or nil for multicast")}, 1,
                      no_vararg, T::None));
    e.push_back(entry("stopSACN", "Stop sACN", "Output",
                      "Tell receivers this source is gone and stop sending the universe.", {universe_sacn}, 0,
                      no_vararg, T::None));
    e.push_back(entry("setLiveDeck", "Set live deck", "Decks",
                      "Select the live deck, like clicking it. Not allowed inside onDeckSelected (it would loop).",
                      {p("deck", "1", T::Number, "deck number")}, 0, no_vararg, T::None));
    e.push_back(entry("setTimecodeBDeck", "Set Timecode B deck", "Decks",
                      "The deck Timecode B follows; 0 turns it off.",
                      {p("deck", "2", T::Number, "deck number, 0 = off")}, 0, no_vararg, T::None));
    e.push_back(entry("oscBool", "oscBool", "Output",
                      "An OSC true/false argument (type tags T/F) for sendOSC; a plain true/false is sent as 1/0.",
                      {p("value", "true", T::Bool)}, 0, no_vararg, T::Table));
    e.push_back(entry("fuzzyMatch", "fuzzyMatch", "Text",
                      "Whether two strings match, the way the setlist matches titles: ignores case, spacing and "
                      "punctuation, allows a typo or two, and one containing the other matches.",
                      {p("a", "title", T::String), p("b", str("Track name"), T::String), threshold}, 1, no_vararg,
                      T::Bool));
    e.push_back(entry("fuzzyScore", "fuzzyScore", "Text",
                      "How alike two strings are, 0-1, the way fuzzyMatch sees them (1 when one contains the other).",
                      {p("a", "title", T::String), p("b", str("Track name"), T::String)}, 0, no_vararg, T::Number));
    e.push_back(entry("fuzzyFind", "fuzzyFind", "Text",
                      "The best fuzzy match for a string in a table, or nil: in a list, the item (then its index and "
                      "score); in a map, the value whose key matches (then the key and score).",
                      {p("text", "title", T::String, "what to look for"),
                       p("table", "cues", T::Table, "a list of strings, or a map with string keys"), threshold},
                      1, no_vararg, T::Any));
    e.push_back(entry("table.insert", "table.insert", "Tables",
                      "Add a value to the end of a list, or at a position: table.insert(list, value) or "
                      "table.insert(list, pos, value).",
                      {p("list", "{}", T::Table, "the list"),
                       p("value", "1", T::Any, "the value (or the position, with a value after it)"),
                       p("value", "1", T::Any, "the value, when the one before is a position")},
                      1, no_vararg, T::None));
    e.push_back(entry("table.remove", "table.remove", "Tables",
                      "Take a value out of a list (the last one, or the one at a position) and give it back.",
                      {p("list", "{}", T::Table, "the list"), p("pos", "1", T::Number, "position (default: the last)")},
                      1, no_vararg, T::Any));
    e.push_back(entry("table.concat", "table.concat", "Tables",
                      "A list's items joined into one string, with a separator between them.",
                      {p("list", "{}", T::Table, "the list"), p("sep", str(", "), T::String, "separator")}, 1,
                      no_vararg, T::String));
    e.push_back(entry("math.floor", "math.floor", "Math", "Round down to a whole number.", {p("x", "0", T::Number)}, 0,
                      no_vararg, T::Number));
    e.push_back(entry("math.max", "math.max", "Math", "The largest of the numbers.", {p("x", "0", T::Number)}, 0,
                      p("x", "1", T::Number), T::Number));
    e.push_back(entry("math.min", "math.min", "Math", "The smallest of the numbers.", {p("x", "0", T::Number)}, 0,
                      p("x", "1", T::Number), T::Number));
    e.push_back(entry("tostring", "tostring", "Text", "Any value as text.", {p("value", "0", T::Any)}, 0, no_vararg,
                      T::String));
    e.push_back(entry("string.format", "string.format", "Text", "Text from a format string, like \"%d-%d\".",
                      {p("format", str("%d"), T::String, "format string")}, 0, p("arg", "0", T::Any), T::String));
    return e;
}

const std::vector<EventDoc>& events() {
    static const std::vector<EventDoc> docs{
        {"onBeat",
         "every beat",
         "Called on every beat of a deck.",
         {p("deck", "1", T::Number, "deck number"), p("beat", "1", T::Number, "beat in the bar, 1-4"),
          p("bpm", "120", T::Number, "current tempo")}},
        {"onMeta",
         "track loaded",
         "Called when a deck loads a track.",
         {p("deck", "1", T::Number, "deck number"), p("title", str(""), T::String, "track title"),
          p("artist", str(""), T::String, "track artist"), p("album", str(""), T::String, "track album")}},
        {"onLive",
         "live on/off",
         "Called when the viewer goes live or stops.",
         {p("live", "true", T::Bool, "whether live")}},
        {"onDeckSelected",
         "deck selected",
         "Called when the live deck changes.",
         {p("deck", "1", T::Number, "the new live deck")}},
    };
    return docs;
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
