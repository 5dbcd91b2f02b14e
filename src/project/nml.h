#pragma once
// Traktor NML collection files: the titles of the first playlist, looked up in the file's
// collection. Only the subset of the format that a setlist needs is read; every value of that
// subset is checked, the rest of the document is passed over.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace nv::project::nml {

inline constexpr std::size_t MAX_NML_PLAYLIST_ENTRIES = 200;

// One collection entry, shared between the index and every playlist item that finds it.
struct NmlTrack {
    std::optional<std::string> title;
    std::optional<std::string> volume;
    std::optional<std::string> dir;
    std::optional<std::string> file;
};

std::string track_key(const NmlTrack& track);

using TrackIndex = std::unordered_map<std::string, std::shared_ptr<const NmlTrack>>;

struct Resolved {
    std::shared_ptr<const NmlTrack> track;
};
struct Unresolved {
    std::string key;
};
using PlaylistItem = std::variant<Resolved, Unresolved>;

struct PlaylistNode;
struct Folder {
    std::string name;
    std::vector<PlaylistNode> children;
};
struct Playlist {
    std::string name;
    std::vector<PlaylistItem> items;
    std::optional<std::string> uuid;
};
struct PlaylistNode {
    std::variant<Folder, Playlist> node;
};

struct ParseFailed {};
struct NoPlaylist {};
struct TooManyEntries {
    std::size_t count = 0;
};
using NmlImportError = std::variant<ParseFailed, NoPlaylist, TooManyEntries>;

// The message the setlist import reports for an outcome.
std::string message(const NmlImportError& error);

// The document as read. Of a collection entry only what the import uses is kept (all of its
// values are checked); of the playlist tree every node as written.
struct RawNode {
    std::optional<std::string> type;
    std::optional<std::string> name;
    bool has_subnodes = false;
    std::vector<RawNode> subnodes;
    bool has_playlist = false;
    std::optional<std::string> uuid;
    // One per ENTRY of the PLAYLIST child: its PRIMARYKEY's KEY, absent when it has none.
    std::vector<std::optional<std::string>> keys;
};
struct RawNml {
    std::vector<std::shared_ptr<NmlTrack>> collection;  // document order
    std::optional<RawNode> playlists_root;
};

// Reads a whole document (a leading byte-order mark is skipped). Takes the text by value: it is
// parsed in place, so a large collection is held in memory once.
std::expected<RawNml, ParseFailed> parse_nml(std::string text);

// Later entries with the same key replace earlier ones.
TrackIndex build_track_index(const std::vector<std::shared_ptr<NmlTrack>>& collection);

PlaylistNode convert_playlist_node(const RawNode& node, const TrackIndex& index);

// Depth-first, document order; the items of the first playlist, or nothing.
const std::vector<PlaylistItem>* find_first_playlist(const PlaylistNode& root);

// The whole chain from file text to the ordered titles (empty text where an entry found no
// titled track).
std::expected<std::vector<std::string>, NmlImportError> nml_playlist_titles(std::string text);

}  // namespace nv::project::nml
