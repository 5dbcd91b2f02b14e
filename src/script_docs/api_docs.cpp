#include "script_docs/api_docs.h"

#include <array>

namespace nv::script_docs {

namespace {

using K = ValueKind;

constexpr ParamDoc p(std::string_view name, std::string_view example, std::string_view hint, K kind) {
    return {name, example, hint, kind};
}

constexpr ParamDoc kSendOsc[] = {p("address", "\"/cue\"", "OSC address", K::Text)};
constexpr ParamDoc kSendOscDest[] = {p("ip", "\"127.0.0.1\"", "destination IP", K::Text),
                                     p("port", "8000", "destination port", K::Number),
                                     p("address", "\"/cue\"", "OSC address", K::Text)};
// The network thread takes a zero-based slot, so the hint says so.
constexpr ParamDoc kSendArtnet[] = {p("universe", "0", "Art-Net universe", K::Number),
                                    p("address", "1", "DMX slot, 0-511 (0 is channel 1)", K::Number),
                                    p("value", "255", "0-255", K::Number)};
constexpr ParamDoc kSendMidiCc[] = {p("channel", "1", "MIDI channel, 1-16", K::Number),
                                    p("controller", "20", "controller number", K::Number),
                                    p("value", "127", "0-127", K::Number)};
constexpr ParamDoc kSendMidiNote[] = {p("channel", "1", "MIDI channel, 1-16", K::Number),
                                      p("note", "60", "note number", K::Number),
                                      p("velocity", "127", "0-127", K::Number)};
constexpr ParamDoc kSendUdp[] = {p("host", "\"127.0.0.1\"", "destination IP (no name lookup)", K::Text),
                                 p("port", "9000", "destination port", K::Number),
                                 p("data", "\"hello\"", "text, sent byte for byte, or a table of byte values", K::Any)};
constexpr ParamDoc kSacnUniverse = p("universe", "1", "sACN universe, 1-63999", K::Number);
constexpr ParamDoc kSendSacn[] = {kSacnUniverse, p("channel", "1", "DMX channel, 1-512", K::Number),
                                  p("value", "255", "0-255", K::Number)};
constexpr ParamDoc kSendSacnFrame[] = {kSacnUniverse, p("values", "{ 255, 0, 0 }", "channel values, 0-255", K::Table),
                                       p("startChannel", "1", "first channel (default 1)", K::Number)};
constexpr ParamDoc kSetSacnDestination[] = {kSacnUniverse,
                                            p("ip", "\"10.0.0.5\"", "IPv4 address, or nil for multicast", K::Text)};
constexpr ParamDoc kStopSacn[] = {kSacnUniverse};
constexpr ParamDoc kSetLiveDeck[] = {p("deck", "1", "deck number", K::Number)};
constexpr ParamDoc kSetTimecodeBDeck[] = {p("deck", "2", "deck number, 0 = off", K::Number)};
constexpr ParamDoc kOscBool[] = {p("value", "true", "", K::Bool)};
constexpr ParamDoc kThreshold = p("threshold", "0.8", "how alike, 0-1 (default 0.8)", K::Number);
constexpr ParamDoc kFuzzyMatch[] = {p("a", "title", "", K::Text), p("b", "\"Track name\"", "", K::Text), kThreshold};
constexpr ParamDoc kFuzzyScore[] = {p("a", "title", "", K::Text), p("b", "\"Track name\"", "", K::Text)};
constexpr ParamDoc kFuzzyFind[] = {p("text", "title", "what to look for", K::Text),
                                   p("table", "cues", "a list of strings, or a map with string keys", K::Table),
                                   kThreshold};
constexpr ParamDoc kTableInsert[] = {p("list", "{}", "the list", K::Table),
                                     p("value", "1", "the value (or the position, with a value after it)", K::Any),
                                     p("value", "1", "the value, when the one before is a position", K::Any)};
constexpr ParamDoc kTableRemove[] = {p("list", "{}", "the list", K::Table),
                                     p("pos", "1", "position (default: the last)", K::Number)};
constexpr ParamDoc kTableConcat[] = {p("list", "{}", "the list", K::Table), p("sep", "\", \"", "separator", K::Text)};
constexpr ParamDoc kX[] = {p("x", "0", "", K::Number)};
constexpr ParamDoc kToString[] = {p("value", "0", "", K::Any)};
constexpr ParamDoc kFormat[] = {p("format", "\"%d\"", "format string", K::Text)};

constexpr std::optional<K> kNone = std::nullopt;

const std::array<ApiFunctionDoc, 25> kApiDocs{{
    {"sendOSC", "Send OSC", "Output", "Send an OSC message to the configured OSC output.", kSendOsc, 0,
     p("arg", "1", "argument", K::Any), kNone},
    {"sendOSCDest", "Send OSC to", "Output", "Send an OSC message to a specific host and port.", kSendOscDest, 0,
     p("arg", "1", "argument", K::Any), kNone},
    {"sendArtnet", "Send Art-Net", "Output", "Set one DMX channel over Art-Net.", kSendArtnet, 0, std::nullopt, kNone},
    {"sendMidiCC", "Send MIDI CC", "Output", "Send a MIDI control change.", kSendMidiCc, 0, std::nullopt, kNone},
    {"sendMidiNote", "Send MIDI note", "Output", "Send a MIDI note on.", kSendMidiNote, 0, std::nullopt, kNone},
    {"print",
     "Print",
     "Debug",
     "Write to the viewer's log.",
     {},
     0,
     p("value", "\"hello\"", "value to print", K::Any),
     kNone},
    {"sendUDP", "Send UDP", "Output", "Send one UDP datagram to an IP address.", kSendUdp, 0, std::nullopt, kNone},
    {"sendSACN", "Send sACN", "Output",
     "Set one DMX channel over sACN. The universe keeps its other channels and is resent every second until "
     "stopSACN.",
     kSendSacn, 0, std::nullopt, kNone},
    {"sendSACNFrame", "Send sACN channels", "Output", "Set consecutive DMX channels over sACN, from a start channel.",
     kSendSacnFrame, 1, std::nullopt, kNone},
    {"setSACNDestination", "sACN destination", "Output",
     "Send an sACN universe to one IP address (unicast); nil or \"\" goes back to multicast.", kSetSacnDestination, 1,
     std::nullopt, kNone},
    {"stopSACN", "Stop sACN", "Output", "Tell receivers this source is gone and stop sending the universe.", kStopSacn,
     0, std::nullopt, kNone},
    {"setLiveDeck", "Set live deck", "Decks",
     "Select the live deck, like clicking it. Not allowed inside onDeckSelected (it would loop).", kSetLiveDeck, 0,
     std::nullopt, kNone},
    {"setTimecodeBDeck", "Set Timecode B deck", "Decks", "The deck Timecode B follows; 0 turns it off.",
     kSetTimecodeBDeck, 0, std::nullopt, kNone},
    {"oscBool", "oscBool", "Output",
     "An OSC true/false argument (type tags T/F) for sendOSC; a plain true/false is sent as 1/0.", kOscBool, 0,
     std::nullopt, K::Table},
    {"fuzzyMatch", "fuzzyMatch", "Text",
     "Whether two strings match, the way the setlist matches titles: ignores case, spacing and punctuation, allows "
     "a typo or two, and one containing the other matches.",
     kFuzzyMatch, 1, std::nullopt, K::Bool},
    {"fuzzyScore", "fuzzyScore", "Text",
     "How alike two strings are, 0-1, the way fuzzyMatch sees them (1 when one contains the other).", kFuzzyScore, 0,
     std::nullopt, K::Number},
    {"fuzzyFind", "fuzzyFind", "Text",
     "The best fuzzy match for a string in a table, or nil: in a list, the item (then its index and score); in a "
     "map, the value whose key matches (then the key and score).",
     kFuzzyFind, 1, std::nullopt, K::Any},
    {"table.insert", "table.insert", "Tables",
     "Add a value to the end of a list, or at a position: table.insert(list, value) or table.insert(list, pos, "
     "value).",
     kTableInsert, 1, std::nullopt, kNone},
    {"table.remove", "table.remove", "Tables",
     "Take a value out of a list (the last one, or the one at a position) and give it back.", kTableRemove, 1,
     std::nullopt, K::Any},
    {"table.concat", "table.concat", "Tables", "A list's items joined into one string, with a separator between them.",
     kTableConcat, 1, std::nullopt, K::Text},
    {"math.floor", "math.floor", "Math", "Round down to a whole number.", kX, 0, std::nullopt, K::Number},
    {"math.max", "math.max", "Math", "The largest of the numbers.", kX, 0, p("x", "1", "", K::Number), K::Number},
    {"math.min", "math.min", "Math", "The smallest of the numbers.", kX, 0, p("x", "1", "", K::Number), K::Number},
    {"tostring", "tostring", "Text", "Any value as text.", kToString, 0, std::nullopt, K::Text},
    {"string.format", "string.format", "Text", "Text from a format string, like \"%d-%d\".", kFormat, 0,
     p("arg", "0", "", K::Any), K::Text},
}};

constexpr ParamDoc kOnBeat[] = {p("deck", "1", "deck number", K::Number),
                                p("beat", "1", "beat in the bar, 1-4", K::Number),
                                p("bpm", "120", "current tempo", K::Number)};
constexpr ParamDoc kOnMeta[] = {p("deck", "1", "deck number", K::Number), p("title", "\"\"", "track title", K::Text),
                                p("artist", "\"\"", "track artist", K::Text),
                                p("album", "\"\"", "track album", K::Text)};
constexpr ParamDoc kOnLive[] = {p("live", "true", "whether live", K::Bool)};
constexpr ParamDoc kOnDeckSelected[] = {p("deck", "1", "the new live deck", K::Number)};

constexpr std::array<EventDoc, 4> kEventDocs{{
    {"onBeat", "every beat", "Called on every beat of a deck.", kOnBeat},
    {"onMeta", "track loaded", "Called when a deck loads a track.", kOnMeta},
    {"onLive", "live on/off", "Called when the viewer goes live or stops.", kOnLive},
    {"onDeckSelected", "deck selected", "Called when the live deck changes.", kOnDeckSelected},
}};

}  // namespace

std::span<const ApiFunctionDoc> api_docs() { return kApiDocs; }

std::span<const EventDoc> event_docs() { return kEventDocs; }

}  // namespace nv::script_docs
