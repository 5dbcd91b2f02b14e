#pragma once
// Traktor NML collection files: the titles of the first playlist, looked up in the file's
// collection. Only the subset of the format that a setlist needs is read; every value of that
// subset is checked, the rest of the document is passed over. Reading keeps no tree: what stays
// in memory beside the text is the first playlist and the titles it finds.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "project/text_util.h"

namespace nv::project::nml {

inline constexpr std::size_t MAX_NML_PLAYLIST_ENTRIES = 200;

// Limits checked while reading; past one the file is refused with the limit's text.
inline constexpr std::size_t kMaxNmlEntries = 1'000'000;    // ENTRY elements, collection and playlists
inline constexpr std::size_t kMaxNmlNodes = 100'000;        // playlist tree NODE elements
inline constexpr std::size_t kMaxNmlDepth = 1000;           // open elements
inline constexpr std::size_t kMaxNmlValueBytes = kMaxImportFieldBytes;  // one attribute value
inline constexpr std::size_t kMaxNmlTextBytes = 1 << 20;    // one run of text, comment or CDATA section

struct ParseFailed {};
struct NoPlaylist {};
struct TooManyEntries {
    std::size_t count = 0;
};
struct OverLimit {
    std::string what;  // says which limit, e.g. "the file holds more than 1000000 entries"
};
using NmlImportError = std::variant<ParseFailed, NoPlaylist, TooManyEntries, OverLimit>;

// The message the setlist import reports for an outcome.
std::string message(const NmlImportError& error);

// One keyed ENTRY of the first playlist: its PRIMARYKEY's KEY and what the collection holds at
// that location (the last entry there wins; an entry without LOCATION is at the empty key).
struct PlaylistItem {
    std::string key;
    bool found = false;
    std::optional<std::string> title;
};

// The first node of type "PLAYLIST" in the playlist tree, depth-first in document order.
struct FirstPlaylist {
    std::optional<std::string> name;
    std::optional<std::string> uuid;
    std::vector<PlaylistItem> items;  // key-less entries left out
};

// Reads a whole document (a leading byte-order mark is skipped); errors as the import reports
// them (at most MAX_NML_PLAYLIST_ENTRIES items, else TooManyEntries with their count).
std::expected<FirstPlaylist, NmlImportError> read_first_playlist(std::string_view text);

// The whole chain from file text to the ordered titles (empty text where an entry found no
// titled track).
std::expected<std::vector<std::string>, NmlImportError> nml_playlist_titles(std::string_view text);

}  // namespace nv::project::nml
