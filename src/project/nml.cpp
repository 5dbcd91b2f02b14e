// Our own XML reading: the reading rules of these files pass a document type declaration over,
// never decode an attribute that is not read and stop at the root's end, which no parser here
// offers, and the import must stay near the file's size in memory (see "reading" below).
// Characters and references follow the rule every XML reader here shares (xml_text.h).
#include "project/nml.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "project/xml_text.h"

namespace nv::project::nml {
namespace {

// ---------- values ----------

// Attribute values as XML reads them (the five predefined entities and character references
// decoded, white space normalised); any other reference fails. The parser runs without entity
// expansion, so nothing from a DTD can ever reach a value.
std::optional<std::string> decode_text(std::string_view raw) { return xml::attribute_value(raw); }

// Most values hold nothing to decode or normalise: they are taken as written.
bool plain(std::string_view raw) { return raw.find_first_of("&<\t\n\r") == std::string_view::npos; }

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
    // The magnitude against the type's range, without a copy of the digits.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude);
    if (ec != std::errc{} || end != v.data() + v.size()) return false;
    const auto largest = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    return magnitude <= (negative ? largest + 1 : largest);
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
    if (type == Text) return plain(v) || decode_text(v).has_value();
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
// A pull reader over the text instead of a DOM: a DOM of a large collection takes many times the
// file's size, while this keeps only the text and the few values the import uses, and checks its
// limits as it goes. It checks what the reading rules need (tags nested and closed, attributes
// quoted, nothing but white space, comments, processing instructions and a document type
// declaration before the root) and never expands an entity declared in the document.
//
// The collection usually comes before the playlists, so a first pass checks the document and
// takes the first playlist's keys, and a second reads the collection again for the titles at
// those keys.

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

struct Attribute {
    std::string_view name;
    std::string_view value;  // raw, references not decoded
};

// Decoded into `out`; the value was checked, so it decodes.
void append_decoded(std::string& out, std::string_view raw) {
    if (plain(raw))
        out.append(raw);
    else
        out.append(decode_text(raw).value_or(std::string{}));
}

// What the second pass looks for: the first playlist's keys and what the collection holds there.
struct Found {
    bool found = false;
    std::optional<std::string> title;
};
using Wanted = std::unordered_map<std::string, Found>;

class NmlReader {
public:
    // Without `wanted`, the first pass; with it, the second, which fills it in.
    NmlReader(std::string_view text, Wanted* wanted) : s_(text), wanted_(wanted) {}

    bool read() { return prolog() && element_tree(); }

    std::optional<std::string> over_limit;  // why reading stopped, when a limit did it
    bool has_playlist = false;
    FirstPlaylist playlist;
    std::size_t keyed = 0;  // keyed entries of the first playlist, also past those kept

private:
    enum State : std::uint8_t { Unseen, InRun, Closed };
    struct Frame {
        std::string_view name;
        const Schema* schema;
        std::size_t node = 0;  // the NODE this element belongs to, counted from 1
        std::array<State, 8> state{};
    };

    bool refuse(std::string what) {
        over_limit = std::move(what);
        return false;
    }

    bool at(std::string_view prefix) const { return s_.substr(i_, prefix.size()) == prefix; }
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skip_space() {
        while (i_ < s_.size() && space(s_[i_])) ++i_;
    }
    bool skip_past(std::string_view end) {
        const auto at_end = s_.find(end, i_);
        if (at_end == std::string_view::npos) return false;
        if (at_end - i_ > kMaxNmlTextBytes)
            return refuse(fmt::format("a comment or section in it is longer than {} bytes", kMaxNmlTextBytes));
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
            if (close - i_ > kMaxNmlValueBytes)
                return refuse(fmt::format("a value in it is longer than {} bytes", kMaxNmlValueBytes));
            attr.value = s_.substr(i_, close - i_);
            if (attr.value.find('<') != std::string_view::npos) return false;
            i_ = close + 1;
            attrs_.push_back(attr);
        }
    }

    std::optional<std::string_view> raw_attr(std::string_view wanted) const {
        for (const auto& a : attrs_)
            if (a.name == wanted) return a.value;
        return std::nullopt;
    }
    std::optional<std::string> text_attr(std::string_view wanted) const {
        const auto raw = raw_attr(wanted);
        return raw ? decode_text(*raw) : std::nullopt;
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
    std::optional<std::size_t> take(Kind kind, const Frame* parent) {
        const std::size_t node = parent ? parent->node : 0;
        const bool in_first = has_playlist && node == first_node_;
        switch (kind) {
            case Kind::Entry:
            case Kind::PlaylistEntry:
                if (++entries_ > kMaxNmlEntries) {
                    refuse(fmt::format("the file holds more than {} entries", kMaxNmlEntries));
                    return std::nullopt;
                }
                if (kind == Kind::Entry && wanted_) {
                    entry_title_ = raw_attr("TITLE");
                    entry_location_ = {};
                }
                break;
            case Kind::Location:
                if (wanted_) entry_location_ = {raw_attr("VOLUME"), raw_attr("DIR"), raw_attr("FILE")};
                break;
            case Kind::Node:
                if (++nodes_ > kMaxNmlNodes) {
                    refuse(fmt::format("the file holds more than {} playlist nodes", kMaxNmlNodes));
                    return std::nullopt;
                }
                // Depth-first in document order: the first start tag of a playlist node. Nodes
                // inside it come later, and a folder's own PLAYLIST child is never its items.
                if (!has_playlist && text_attr("TYPE") == "PLAYLIST") {
                    has_playlist = true;
                    first_node_ = nodes_;
                    playlist.name = text_attr("NAME");
                }
                return nodes_;
            case Kind::Playlist:
                if (in_first) playlist.uuid = text_attr("UUID");
                break;
            case Kind::PrimaryKey:
                if (!in_first) break;
                if (auto key = text_attr("KEY")) {
                    ++keyed;
                    if (!wanted_ && playlist.items.size() < MAX_NML_PLAYLIST_ENTRIES)
                        playlist.items.push_back(PlaylistItem{std::move(*key), false, std::nullopt});
                }
                break;
            default:
                break;
        }
        return node;
    }

    // An element's end: a collection entry is looked up once its location is known.
    void finish(Kind kind) {
        if (kind == Kind::Collection && wanted_) collection_done_ = true;
        if (kind != Kind::Entry || !wanted_) return;
        key_.clear();
        for (const auto& part : entry_location_)
            if (part) append_decoded(key_, *part);
        const auto it = wanted_->find(key_);
        if (it == wanted_->end()) return;
        it->second.found = true;
        it->second.title = entry_title_ ? decode_text(*entry_title_) : std::nullopt;
    }

    bool open_element(std::vector<Frame>& stack) {
        std::string_view tag;
        bool empty = false;
        if (!start_tag(tag, empty)) return false;
        const Schema* schema = &kRoot;
        if (!stack.empty() && !child_schema(stack.back(), tag, schema)) return false;
        if (schema && !wanted_ && !check_attributes(*schema)) return false;  // the first pass checked them
        const Kind kind = kind_of(schema);
        const auto node = take(kind, stack.empty() ? nullptr : &stack.back());
        if (!node) return false;
        if (empty) {
            finish(kind);
        } else {
            if (stack.size() >= kMaxNmlDepth)
                return refuse(fmt::format("its elements nest more than {} deep", kMaxNmlDepth));
            stack.push_back(Frame{tag, schema, *node, {}});
        }
        return true;
    }

    bool element_tree() {
        std::vector<Frame> stack;
        stack.reserve(64);
        if (!open_element(stack)) return false;
        while (!stack.empty() && !collection_done_) {
            const auto lt = s_.find('<', i_);
            if (lt == std::string_view::npos) return false;
            // Text between elements is passed over.
            if (lt - i_ > kMaxNmlTextBytes)
                return refuse(fmt::format("a run of text in it is longer than {} bytes", kMaxNmlTextBytes));
            i_ = lt;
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
                finish(kind_of(stack.back().schema));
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
    Wanted* wanted_;
    std::size_t i_ = 0;
    std::vector<Attribute> attrs_;
    std::size_t entries_ = 0;
    std::size_t nodes_ = 0;
    std::size_t first_node_ = 0;
    bool collection_done_ = false;  // the second pass has all it looks for
    // The collection entry being read (second pass): views into the text.
    std::optional<std::string_view> entry_title_;
    std::array<std::optional<std::string_view>, 3> entry_location_;  // volume, dir, file
    std::string key_;
};

NmlImportError failure(const NmlReader& reader) {
    if (reader.over_limit) return OverLimit{*reader.over_limit};
    return ParseFailed{};
}

}  // namespace

std::string message(const NmlImportError& error) {
    if (std::holds_alternative<NoPlaylist>(error)) return "No playlist found in NML file";
    if (const auto* many = std::get_if<TooManyEntries>(&error))
        return fmt::format("Playlist has too many entries ({}), maximum allowed is {}", many->count,
                           MAX_NML_PLAYLIST_ENTRIES);
    if (const auto* over = std::get_if<OverLimit>(&error)) return over->what;
    return "Failed to parse NML file";
}

// GCC 12 at -O1 (the sanitized build) takes the error variant's move for a read of an unset
// member ("may be used uninitialized"); every alternative here is built whole.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::expected<FirstPlaylist, NmlImportError> read_first_playlist(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // XML's characters only, as every XML reader here takes them.
    if (xml::invalid_char_at(text) != std::string_view::npos) return std::unexpected(NmlImportError{ParseFailed{}});
    NmlReader first(text, nullptr);
    if (!first.read()) return std::unexpected(failure(first));
    if (!first.has_playlist) return std::unexpected(NmlImportError{NoPlaylist{}});
    if (first.keyed > MAX_NML_PLAYLIST_ENTRIES) return std::unexpected(NmlImportError{TooManyEntries{first.keyed}});
    auto playlist = std::move(first.playlist);
    if (playlist.items.empty()) return playlist;
    Wanted wanted;
    for (const auto& item : playlist.items) wanted.try_emplace(item.key);
    NmlReader second(text, &wanted);
    if (!second.read()) return std::unexpected(failure(second));  // the same text reads the same
    for (auto& item : playlist.items) {
        const auto& found = wanted.at(item.key);
        item.found = found.found;
        item.title = found.title;
    }
    return playlist;
}

std::expected<std::vector<std::string>, NmlImportError> nml_playlist_titles(std::string_view text) {
    auto playlist = read_first_playlist(text);
    if (!playlist) return std::unexpected(playlist.error());
    std::vector<std::string> titles;
    titles.reserve(playlist->items.size());
    for (auto& item : playlist->items) titles.push_back(std::move(item.title).value_or(std::string{}));
    return titles;
}
#pragma GCC diagnostic pop

}  // namespace nv::project::nml
