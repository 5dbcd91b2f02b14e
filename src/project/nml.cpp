// Our own XML reading: the import must stay near the file's size in memory for large
// collections, which no DOM library here does (see "reading" below).
#include "project/nml.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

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

bool valid_value(std::string_view v, AttrType type) {
    if (type == Text) return v.find('&') == std::string_view::npos || decode_text(v).has_value();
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

// ---------- reading ----------
// A pull reader over the text instead of a DOM: a DOM of a large collection takes several times
// the file's size, while this keeps only the text and the few values the import uses. It checks
// what the reading rules need (tags nested and closed, attributes quoted, nothing but white space,
// comments, processing instructions and a document type declaration before the root) and never
// expands an entity declared in the document.

enum class Kind {
    Skipped,
    Root,
    Collection,
    Entry,
    Location,
    Playlists,
    Node,
    Subnodes,
    Playlist,
    PlaylistEntry,
    PrimaryKey,
    Other
};

Kind kind_of(const Schema* schema) {
    if (schema == &kRoot) return Kind::Root;
    if (schema == &kCollection) return Kind::Collection;
    if (schema == &kEntry) return Kind::Entry;
    if (schema == &kLocation) return Kind::Location;
    if (schema == &kPlaylists) return Kind::Playlists;
    if (schema == &kNode) return Kind::Node;
    if (schema == &kSubnodes) return Kind::Subnodes;
    if (schema == &kPlaylist) return Kind::Playlist;
    if (schema == &kPlaylistEntry) return Kind::PlaylistEntry;
    if (schema == &kPrimaryKey) return Kind::PrimaryKey;
    return schema ? Kind::Other : Kind::Skipped;
}

constexpr std::size_t kMaxDepth = 1000;

struct Attribute {
    std::string_view name;
    std::string_view value;  // raw, references not decoded
};

class NmlReader {
public:
    explicit NmlReader(std::string_view text) : s_(text) {}

    std::optional<RawNml> read() {
        if (!prolog() || !element_tree()) return std::nullopt;
        return std::move(nml_);
    }

private:
    enum State : std::uint8_t { Unseen, InRun, Closed };
    struct Frame {
        std::string_view name;
        const Schema* schema;
        RawNode* node = nullptr;  // the NODE this element belongs to
        std::array<State, 8> state{};
    };

    bool at(std::string_view prefix) const { return s_.substr(i_, prefix.size()) == prefix; }
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skip_space() {
        while (i_ < s_.size() && space(s_[i_])) ++i_;
    }
    bool skip_past(std::string_view end) {
        const auto at_end = s_.find(end, i_);
        if (at_end == std::string_view::npos) return false;
        i_ = at_end + end.size();
        return true;
    }
    std::string_view name() {
        static constexpr auto ends = [] {
            std::array<bool, 256> table{};
            for (const unsigned char c : std::string_view(" \t\r\n/>=<\"'")) table[c] = true;
            return table;
        }();
        const std::size_t start = i_;
        while (i_ < s_.size() && !ends[static_cast<unsigned char>(s_[i_])]) ++i_;
        return s_.substr(start, i_ - start);
    }

    // The quoted declaration with its internal subset, passed over without being processed.
    bool skip_doctype() {
        char quote = 0;
        int depth = 0;
        for (; i_ < s_.size(); ++i_) {
            const char c = s_[i_];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                ++i_;
                return true;
            }
        }
        return false;
    }

    bool prolog() {
        for (bool doctype_seen = false;;) {
            skip_space();
            if (i_ >= s_.size()) return false;  // no element at all
            if (at("<?")) {
                if (!skip_past("?>")) return false;
            } else if (at("<!--")) {
                if (!skip_past("-->")) return false;
            } else if (at("<!DOCTYPE") && !doctype_seen) {
                doctype_seen = true;
                if (!skip_doctype()) return false;
            } else {
                return at("<") && i_ + 1 < s_.size() && !space(s_[i_ + 1]) && s_[i_ + 1] != '!' && s_[i_ + 1] != '/';
            }
        }
    }

    // At "<name": reads the tag up to and including ">" or "/>".
    bool start_tag(std::string_view& tag, bool& empty) {
        ++i_;
        tag = name();
        if (tag.empty()) return false;
        attrs_.clear();
        while (true) {
            const bool spaced = i_ < s_.size() && space(s_[i_]);
            skip_space();
            if (at("/>")) {
                i_ += 2;
                empty = true;
                return true;
            }
            if (at(">")) {
                ++i_;
                empty = false;
                return true;
            }
            if (!spaced) return false;
            Attribute attr{name(), {}};
            if (attr.name.empty()) return false;
            skip_space();
            if (!at("=")) return false;
            ++i_;
            skip_space();
            if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) return false;
            const char quote = s_[i_++];
            const auto close = s_.find(quote, i_);
            if (close == std::string_view::npos) return false;
            attr.value = s_.substr(i_, close - i_);
            if (attr.value.find('<') != std::string_view::npos) return false;
            i_ = close + 1;
            attrs_.push_back(attr);
        }
    }

    std::optional<std::string> text_attr(std::string_view wanted) const {
        for (const auto& a : attrs_)
            if (a.name == wanted) return decode_text(a.value);
        return std::nullopt;
    }

    // Named attributes once each and well-formed.
    bool check_attributes(const Schema& schema) const {
        std::uint32_t seen = 0;
        for (const auto& attr : attrs_) {
            for (std::size_t k = 0; k < schema.attrs.size(); ++k) {
                if (schema.attrs[k].name != attr.name) continue;
                if (seen & (1u << k)) return false;
                seen |= 1u << k;
                if (!valid_value(attr.value, schema.attrs[k].type)) return false;
            }
        }
        return true;
    }

    // Which record a child element is, with the once-only and one-run rules of its parent.
    bool child_schema(Frame& parent, std::string_view tag, const Schema*& schema) {
        schema = nullptr;
        if (!parent.schema) return true;
        const auto& children = parent.schema->children;
        std::size_t match = children.size();
        for (std::size_t k = 0; k < children.size(); ++k)
            if (children[k].name == tag) match = k;
        for (std::size_t k = 0; k < children.size(); ++k)
            if (k != match && parent.state[k] == InRun) parent.state[k] = Closed;
        if (match == children.size()) return true;
        const auto& spec = children[match];
        if (parent.state[match] == Closed || (parent.state[match] == InRun && !spec.list)) return false;
        parent.state[match] = spec.list ? InRun : Closed;
        schema = spec.schema;
        return true;
    }

    // Takes what the import uses from a checked element; returns the NODE its children belong to.
    RawNode* build(Kind kind, const Frame* parent) {
        RawNode* node = parent ? parent->node : nullptr;
        switch (kind) {
            case Kind::Entry: {
                auto track = std::make_shared<NmlTrack>();
                track->title = text_attr("TITLE");
                nml_.collection.push_back(std::move(track));
                break;
            }
            case Kind::Location: {
                auto& track = *nml_.collection.back();
                track.volume = text_attr("VOLUME");
                track.dir = text_attr("DIR");
                track.file = text_attr("FILE");
                break;
            }
            case Kind::Node: {
                RawNode fresh;
                fresh.type = text_attr("TYPE");
                fresh.name = text_attr("NAME");
                if (kind_of(parent->schema) == Kind::Playlists) {
                    nml_.playlists_root = std::move(fresh);
                    return &*nml_.playlists_root;
                }
                node->subnodes.push_back(std::move(fresh));
                return &node->subnodes.back();
            }
            case Kind::Subnodes:
                node->has_subnodes = true;
                break;
            case Kind::Playlist:
                node->has_playlist = true;
                node->uuid = text_attr("UUID");
                break;
            case Kind::PlaylistEntry:
                node->keys.emplace_back();
                break;
            case Kind::PrimaryKey:
                node->keys.back() = text_attr("KEY");
                break;
            default:
                break;
        }
        return node;
    }

    bool open_element(std::vector<Frame>& stack) {
        std::string_view tag;
        bool empty = false;
        if (!start_tag(tag, empty)) return false;
        const Schema* schema = &kRoot;
        if (!stack.empty() && !child_schema(stack.back(), tag, schema)) return false;
        if (schema && !check_attributes(*schema)) return false;
        RawNode* node = build(kind_of(schema), stack.empty() ? nullptr : &stack.back());
        if (!empty) {
            if (stack.size() >= kMaxDepth) return false;
            stack.push_back(Frame{tag, schema, node, {}});
        }
        return true;
    }

    bool element_tree() {
        std::vector<Frame> stack;
        if (!open_element(stack)) return false;
        while (!stack.empty()) {
            const auto lt = s_.find('<', i_);
            if (lt == std::string_view::npos) return false;
            i_ = lt;  // text between elements is passed over
            if (at("<!--")) {
                if (!skip_past("-->")) return false;
            } else if (at("<![CDATA[")) {
                if (!skip_past("]]>")) return false;
            } else if (at("<?")) {
                if (!skip_past("?>")) return false;
            } else if (at("</")) {
                i_ += 2;
                if (name() != stack.back().name) return false;
                skip_space();
                if (!at(">")) return false;
                ++i_;
                stack.pop_back();
            } else if (at("<!")) {
                return false;
            } else if (!open_element(stack)) {
                return false;
            }
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<Attribute> attrs_;
    RawNml nml_;
};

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
    std::string_view view(text);
    if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    auto nml = NmlReader(view).read();
    if (!nml) return std::unexpected(ParseFailed{});
    return std::move(*nml);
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
