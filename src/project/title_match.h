#pragma once
// Tolerant comparison of track titles: the setlist's fuzzy lookup and the scripts' fuzzy helpers.
#include <string>
#include <string_view>
#include <vector>

namespace nv::project {

// Keeps letters (Unicode Alphabetic) and numbers (Nd, Nl, No), each replaced by its full
// lower-case mapping; everything else is dropped. Invalid UTF-8 bytes are dropped too.
std::u32string normalize_title_chars(std::string_view title);
std::string normalize_title(std::string_view title);

// Edit distance with unit costs; two rows of counters sized by `b`.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b);

bool titles_match(std::string_view a, std::string_view b, double threshold);
double title_similarity(std::string_view a, std::string_view b);

// Same as titles_match with `a` already normalised (the setlist normalises the loaded title once).
bool normalized_titles_match(std::u32string_view a, std::u32string_view b, double threshold);

}  // namespace nv::project
