#pragma once
// What a rewrite remembers of a workbook it wrote itself: the bytes of content.xml around our
// sheets and what each of our tables kept (its attributes, columns, other children, header, and
// what a person added to its rows: their cells, formatting and notes, by the row's key). The next rewrite of exactly those bytes (matched
// by their digest) writes our sheets between them without reading the file again: reading back
// our own output is most of what a rewrite of a big project costs.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/hash.h"
#include "project/ods_archive.h"
#include "project/ods_content.h"
#include "project/ods_rewrite.h"

namespace nv::project::ods {

struct RewriteMemo {
    core::Sha256Digest digest{};      // of the whole file as written
    std::vector<std::string> sheets;  // our sheets' names, in the order they were written
    std::string content;              // content.xml as written
    std::size_t ours_begin = 0, ours_end = 0;  // our sheets in it
    Prefixes prefixes;
    std::map<std::string, std::string> names;  // our sheets' names as the file spells them
    // What each table keeps: its own parts, and with `additions` what a person added to its rows,
    // as a read of `content` would find them.
    std::map<std::string, KeptSheet> kept;
    bool additions = false;
    // The blocks of rows written with an identity, by sheet: where in `content`, how many rows,
    // and in a table with a person's additions its first row in `kept`.
    struct Block {
        std::shared_ptr<const PartIdentity> identity;
        std::size_t begin = 0, end = 0;
        std::uint64_t rows = 0;
        std::uint32_t first_kept = 0;
        std::shared_ptr<const DeflatedPart> deflated;  // its bytes as the archive holds them
    };
    std::map<std::string, std::vector<Block>> blocks;

    std::string_view before() const { return std::string_view(content).substr(0, ours_begin); }
    std::string_view after() const { return std::string_view(content).substr(ours_end); }
    // The block of `sheet` written last time that is the same as `identity`, or nullptr.
    const Block* block(const std::string& sheet, const PartIdentity& identity) const;
};

// Counts a block of rows copied as it was written.
void block_recalled();

// The memo of the file whose bytes are `file`, when one is held and it was written with these
// sheets; it is no longer held: the rewrite that takes it uses up what it kept, and remembers its
// own output instead.
std::shared_ptr<RewriteMemo> take_rewrite(std::string_view file, const std::vector<std::string>& sheets);

// Keeps `memo` for the next rewrite of its file. Only a few are held, the newest; one whose bytes
// around our sheets (a person's other sheets) are more than is worth keeping is not.
void remember_rewrite(RewriteMemo memo);

// Forgets every memo (tests compare a rewrite with one that reads the file).
void forget_rewrites();

// How many rewrites a memo spared a read of the file, and how many blocks of rows it spared
// making again.
struct Recalled {
    std::size_t rewrites = 0, blocks = 0;
};
Recalled rewrites_recalled();

}  // namespace nv::project::ods
