#pragma once
// What a rewrite remembers of a workbook it wrote itself when nothing a person added was left in
// our sheets: the bytes of content.xml around our sheets and what each of our tables kept (its
// attributes, columns, other children, header). The next rewrite of exactly those bytes (matched
// by their digest) writes our sheets between them without reading the file again: reading back
// our own output is most of what a rewrite of a big project costs.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hash.h"
#include "project/ods_content.h"

namespace nv::project::ods {

struct RewriteMemo {
    core::Sha256Digest digest{};         // of the whole file as written
    std::vector<std::string> sheets;     // our sheets' names, in the order they were written
    std::string before, after;           // content.xml around our sheets
    Prefixes prefixes;
    std::map<std::string, std::string> names;  // our sheets' names as the file spells them
    std::map<std::string, KeptSheet> kept;     // what each table keeps, without rows
};

// The memo of the file whose bytes are `file`, when one is held and it was written with these sheets.
std::optional<RewriteMemo> recall_rewrite(std::string_view file, const std::vector<std::string>& sheets);

// Keeps `memo` for the next rewrite of its file. Only a few are held, the newest; one larger than
// it is worth keeping is not.
void remember_rewrite(RewriteMemo memo);

// Forgets every memo (tests compare a rewrite with one that reads the file).
void forget_rewrites();

// How many rewrites a memo spared a read of the file.
std::size_t rewrites_recalled();

}  // namespace nv::project::ods
