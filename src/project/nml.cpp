#include "project/nml.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <span>
#include <string_view>
#include <type_traits>

namespace nv::project::nml {
namespace {

// ---------- values ----------

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The five predefined entities and character references; any other reference fails. The parser
// runs without entity expansion, so nothing from a DTD can ever reach a value.
std::optional<std::string> decode_text(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const auto amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, amp - i));
        const auto semi = raw.find(';', amp);
        if (semi == std::string_view::npos) return std::nullopt;
        const auto name = raw.substr(amp + 1, semi - amp - 1);
        if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "amp")
            out.push_back('&');
        else if (name == "apos")
            out.push_back('\'');
        else if (name == "quot")
            out.push_back('"');
        else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const auto digits = name.substr(hex ? 2 : 1);
            if (digits.empty()) return std::nullopt;
            std::uint32_t cp = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
            // Only characters XML allows.
            const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                                 (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
            if (!allowed) return std::nullopt;
            append_utf8(out, cp);
        } else {
            return std::nullopt;
        }
        i = semi + 1;
    }
    return out;
}

std::string_view trim_number(std::string_view v) {
    constexpr std::string_view ws = " \t\r\n";
    const auto first = v.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    return v.substr(first, v.find_last_not_of(ws) - first + 1);
}

// An optional sign, then one or more decimal digits, within the type's range.
template <typename T>
bool valid_integer(std::string_view v) {
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || (std::is_signed_v<T> && v.front() == '-'))) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return false;
    for (const char c : v)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const std::string with_sign = negative ? "-" + std::string(v) : std::string(v);
    T value{};
    const auto [end, ec] = std::from_chars(with_sign.data(), with_sign.data() + with_sign.size(), value);
    return ec == std::errc{} && end == with_sign.data() + with_sign.size();
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

bool valid_float(std::string_view v) {
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) v.remove_prefix(1);
    if (iequals(v, "inf") || iequals(v, "infinity") || iequals(v, "nan")) return true;
    std::size_t i = 0, digits = 0;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++digits;
    if (i < v.size() && v[i] == '.') {
        ++i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        ++i;
        if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++exp;
        if (exp == 0) return false;
    }
    // Any well-formed number is a 64-bit float (large ones become infinity).
    return i == v.size();
}

// ---------- the subset of the document that is read ----------

enum class AttrType { Text, U32, U64, I32, F64 };
struct AttrSpec {
    std::string_view name;
    AttrType type;
};
struct Schema;
struct ChildSpec {
    std::string_view name;
    const Schema* schema;
    bool list;
};
struct Schema {
    std::span<const AttrSpec> attrs;
    std::span<const ChildSpec> children;
};

using enum AttrType;
constexpr std::array<AttrSpec, 3> kLocationAttrs{{{"DIR", Text}, {"FILE", Text}, {"VOLUME", Text}}};
constexpr std::array<AttrSpec, 2> kAlbumAttrs{{{"TITLE", Text}, {"TRACK", Text}}};
constexpr std::array<AttrSpec, 12> kInfoAttrs{{{"BITRATE", U32},
                                               {"GENRE", Text},
                                               {"COMMENT", Text},
                                               {"KEY", Text},
                                               {"PLAYTIME", U32},
                                               {"PLAYTIME_FLOAT", F64},
                                               {"IMPORT_DATE", Text},
                                               {"RELEASE_DATE", Text},
                                               {"FLAGS", Text},
                                               {"FILESIZE", U64},
                                               {"COVERARTID", Text},
                                               {"RANKING", U32}}};
constexpr std::array<AttrSpec, 2> kTempoAttrs{{{"BPM", F64}, {"BPM_QUALITY", F64}}};
constexpr std::array<AttrSpec, 1> kKeyAttrs{{{"VALUE", Text}}};
constexpr std::array<AttrSpec, 7> kCueAttrs{{{"NAME", Text},
                                             {"DISPL_ORDER", I32},
                                             {"TYPE", I32},
                                             {"START", F64},
                                             {"LEN", F64},
                                             {"REPEATS", I32},
                                             {"HOTCUE", I32}}};
constexpr Schema kLocation{kLocationAttrs, {}};
constexpr Schema kAlbum{kAlbumAttrs, {}};
constexpr Schema kInfo{kInfoAttrs, {}};
constexpr Schema kTempo{kTempoAttrs, {}};
constexpr Schema kMusicalKey{kKeyAttrs, {}};
constexpr Schema kCue{kCueAttrs, {}};

constexpr std::array<AttrSpec, 4> kEntryAttrs{
    {{"TITLE", Text}, {"ARTIST", Text}, {"MODIFIED_DATE", Text}, {"AUDIO_ID", Text}}};
constexpr std::array<ChildSpec, 6> kEntryChildren{{{"LOCATION", &kLocation, false},
                                                   {"ALBUM", &kAlbum, false},
                                                   {"INFO", &kInfo, false},
                                                   {"TEMPO", &kTempo, false},
                                                   {"MUSICAL_KEY", &kMusicalKey, false},
                                                   {"CUE_V2", &kCue, true}}};
constexpr Schema kEntry{kEntryAttrs, kEntryChildren};
constexpr std::array<ChildSpec, 1> kCollectionChildren{{{"ENTRY", &kEntry, true}}};
constexpr Schema kCollection{{}, kCollectionChildren};

constexpr std::array<AttrSpec, 2> kPrimaryKeyAttrs{{{"KEY", Text}, {"TYPE", Text}}};
constexpr Schema kPrimaryKey{kPrimaryKeyAttrs, {}};
constexpr std::array<ChildSpec, 1> kPlaylistEntryChildren{{{"PRIMARYKEY", &kPrimaryKey, false}}};
constexpr Schema kPlaylistEntry{{}, kPlaylistEntryChildren};
constexpr std::array<AttrSpec, 1> kPlaylistAttrs{{{"UUID", Text}}};
constexpr std::array<ChildSpec, 1> kPlaylistChildren{{{"ENTRY", &kPlaylistEntry, true}}};
constexpr Schema kPlaylist{kPlaylistAttrs, kPlaylistChildren};
extern const Schema kNode;
extern const Schema kSubnodes;
constexpr std::array<AttrSpec, 2> kNodeAttrs{{{"TYPE", Text}, {"NAME", Text}}};
constexpr std::array<ChildSpec, 2> kNodeChildren{{{"SUBNODES", &kSubnodes, false}, {"PLAYLIST", &kPlaylist, false}}};
constexpr std::array<ChildSpec, 1> kSubnodesChildren{{{"NODE", &kNode, true}}};
constinit const Schema kNode{kNodeAttrs, kNodeChildren};
constinit const Schema kSubnodes{{}, kSubnodesChildren};
constexpr std::array<ChildSpec, 1> kPlaylistsChildren{{{"NODE", &kNode, false}}};
constexpr Schema kPlaylists{{}, kPlaylistsChildren};

constexpr std::array<AttrSpec, 1> kRootAttrs{{{"VERSION", Text}}};
constexpr std::array<ChildSpec, 2> kRootChildren{
    {{"COLLECTION", &kCollection, false}, {"PLAYLISTS", &kPlaylists, false}}};
constexpr Schema kRoot{kRootAttrs, kRootChildren};

bool valid_value(const char* raw, AttrType type) {
    const std::string_view v(raw);
    if (type == Text) return decode_text(v).has_value();
    if (v.find('&') != std::string_view::npos) return false;
    const auto t = trim_number(v);
    switch (type) {
        case U32:
            return valid_integer<std::uint32_t>(t);
        case U64:
            return valid_integer<std::uint64_t>(t);
        case I32:
            return valid_integer<std::int32_t>(t);
        case F64:
            return valid_float(t);
        case Text:
            break;
    }
    return false;
}

// Every named attribute once and well-formed, every named child once (a list as one unbroken
// run), recursively. Nesting is bounded by the schema, except NODE inside SUBNODES.
bool check(const pugi::xml_node& node, const Schema& schema, int depth) {
    if (depth > 256) return false;
    std::uint32_t seen_attrs = 0;
    for (const auto& attr : node.attributes()) {
        for (std::size_t i = 0; i < schema.attrs.size(); ++i) {
            if (schema.attrs[i].name != attr.name()) continue;
            if (seen_attrs & (1u << i)) return false;
            seen_attrs |= 1u << i;
            if (!valid_value(attr.value(), schema.attrs[i].type)) return false;
        }
    }
    enum State : std::uint8_t { Unseen, InRun, Closed };
    std::array<State, 8> state{};
    for (const auto& child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        std::size_t match = schema.children.size();
        for (std::size_t i = 0; i < schema.children.size(); ++i)
            if (schema.children[i].name == child.name()) match = i;
        for (std::size_t i = 0; i < schema.children.size(); ++i)
            if (i != match && state[i] == InRun) state[i] = Closed;
        if (match == schema.children.size()) continue;
        const auto& spec = schema.children[match];
        if (state[match] == Closed || (state[match] == InRun && !spec.list)) return false;
        state[match] = spec.list ? InRun : Closed;
        if (!check(child, *spec.schema, depth + 1)) return false;
    }
    return true;
}

// Values of a checked element: decoding cannot fail any more.
std::optional<std::string> text_attr(const pugi::xml_node& node, const char* name) {
    const auto attr = node.attribute(name);
    if (!attr) return std::nullopt;
    return decode_text(attr.value());
}

RawNode read_node(const pugi::xml_node& node) {
    RawNode raw;
    raw.type = text_attr(node, "TYPE");
    raw.name = text_attr(node, "NAME");
    if (const auto sub = node.child("SUBNODES")) {
        raw.has_subnodes = true;
        for (const auto& child : sub.children("NODE")) raw.subnodes.push_back(read_node(child));
    }
    if (const auto playlist = node.child("PLAYLIST")) {
        raw.has_playlist = true;
        raw.uuid = text_attr(playlist, "UUID");
        for (const auto& entry : playlist.children("ENTRY")) {
            const auto key = entry.child("PRIMARYKEY");
            raw.keys.push_back(key ? text_attr(key, "KEY") : std::nullopt);
        }
    }
    return raw;
}

std::size_t count_children(const pugi::xml_node& node, const char* name) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& c : node.children(name)) ++n;
    return n;
}

}  // namespace

std::string track_key(const NmlTrack& track) {
    return track.volume.value_or("") + track.dir.value_or("") + track.file.value_or("");
}

std::string message(const NmlImportError& error) {
    if (std::holds_alternative<NoPlaylist>(error)) return "No playlist found in NML file";
    if (const auto* many = std::get_if<TooManyEntries>(&error))
        return fmt::format("Playlist has too many entries ({}), maximum allowed is {}", many->count,
                           MAX_NML_PLAYLIST_ENTRIES);
    return "Failed to parse NML file";
}

std::expected<RawNml, ParseFailed> parse_nml(std::string text) {
    std::size_t offset = 0;
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) offset = 3;
    pugi::xml_document doc;
    // parse_minimal: no entity or character-reference expansion by the parser (values are
    // decoded here), no DTD processing, comments and processing instructions dropped;
    // parse_fragment keeps top-level text, so text before the root element can be refused.
    const auto result = doc.load_buffer_inplace(text.data() + offset, text.size() - offset,
                                                pugi::parse_minimal | pugi::parse_fragment, pugi::encoding_utf8);
    if (!result) return std::unexpected(ParseFailed{});
    pugi::xml_node root;
    for (const auto& child : doc.children()) {
        if (child.type() == pugi::node_element) {
            root = child;
            break;
        }
        // Only white space may stand before the root element (white space is not kept).
        if (child.type() == pugi::node_pcdata) return std::unexpected(ParseFailed{});
    }
    if (!root || !check(root, kRoot, 0)) return std::unexpected(ParseFailed{});

    RawNml nml;
    if (const auto collection = root.child("COLLECTION")) {
        nml.collection.reserve(count_children(collection, "ENTRY"));
        for (const auto& entry : collection.children("ENTRY")) {
            auto track = std::make_shared<NmlTrack>();
            track->title = text_attr(entry, "TITLE");
            if (const auto location = entry.child("LOCATION")) {
                track->volume = text_attr(location, "VOLUME");
                track->dir = text_attr(location, "DIR");
                track->file = text_attr(location, "FILE");
            }
            nml.collection.push_back(std::move(track));
        }
    }
    if (const auto node = root.child("PLAYLISTS").child("NODE")) nml.playlists_root = read_node(node);
    return nml;
}

TrackIndex build_track_index(const std::vector<std::shared_ptr<NmlTrack>>& collection) {
    TrackIndex index;
    index.reserve(collection.size());
    for (const auto& track : collection) index.insert_or_assign(track_key(*track), track);
    return index;
}

PlaylistNode convert_playlist_node(const RawNode& node, const TrackIndex& index) {
    if (node.type && *node.type == "PLAYLIST") {
        Playlist playlist{node.name.value_or(""), {}, node.uuid};
        playlist.items.reserve(node.keys.size());
        for (const auto& key : node.keys) {
            if (!key) continue;
            const auto it = index.find(*key);
            if (it != index.end())
                playlist.items.emplace_back(Resolved{it->second});
            else
                playlist.items.emplace_back(Unresolved{*key});
        }
        return PlaylistNode{std::move(playlist)};
    }
    Folder folder{node.name.value_or(""), {}};
    folder.children.reserve(node.subnodes.size());
    for (const auto& child : node.subnodes) folder.children.push_back(convert_playlist_node(child, index));
    return PlaylistNode{std::move(folder)};
}

const std::vector<PlaylistItem>* find_first_playlist(const PlaylistNode& root) {
    if (const auto* playlist = std::get_if<Playlist>(&root.node)) return &playlist->items;
    for (const auto& child : std::get<Folder>(root.node).children)
        if (const auto* found = find_first_playlist(child)) return found;
    return nullptr;
}

std::expected<std::vector<std::string>, NmlImportError> nml_playlist_titles(std::string text) {
    auto nml = parse_nml(std::move(text));
    if (!nml) return std::unexpected(NmlImportError{ParseFailed{}});
    const auto index = build_track_index(nml->collection);
    const PlaylistNode root =
        nml->playlists_root ? convert_playlist_node(*nml->playlists_root, index) : PlaylistNode{Folder{"$ROOT", {}}};
    const auto* items = find_first_playlist(root);
    if (!items) return std::unexpected(NmlImportError{NoPlaylist{}});
    if (items->size() > MAX_NML_PLAYLIST_ENTRIES) return std::unexpected(NmlImportError{TooManyEntries{items->size()}});
    std::vector<std::string> titles;
    titles.reserve(items->size());
    for (const auto& item : *items) {
        const auto* resolved = std::get_if<Resolved>(&item);
        titles.push_back(resolved && resolved->track->title ? *resolved->track->title : std::string{});
    }
    return titles;
}

}  // namespace nv::project::nml
