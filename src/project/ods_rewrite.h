#pragma once
// Rewriting a workbook another program may have made: only our sheets are written anew; every
// other sheet's XML, and every other member of the archive (styles, metadata, settings, manifest,
// pictures), pass through byte for byte. What a person added to our sheets stays with the row it
// was on (see KeptSheet): its formatting, the cells of ours the program did not change as they
// were (notes, links, validations), a person's columns where the header has them, and the table's
// other children (columns, conditional formats, shapes, forms). Our sheets are written with the
// document's own prefixes.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/ods.h"

namespace nv::project::ods {

// What a block of a sheet's rows is made of: two blocks the same make the same rows. A rewrite of
// a file it wrote itself copies a block it wrote there as it wrote it, without making its rows.
struct PartIdentity {
    std::string name;  // blocks are looked up by it; `same` decides
    virtual ~PartIdentity() = default;
    virtual bool same(const PartIdentity& other) const = 0;
};

// A block of a sheet's rows: what it is (none: it is always made), and how its rows are made.
struct RowBlock {
    std::shared_ptr<const PartIdentity> identity;
    std::function<void(Sheet&)> rows;
};

// A sheet of ours, made by the rewrite once the old file has been read: whole by `make`, or, when
// `blocks` is given, a block of its rows at a time (none once there are no more), as it is
// written. Our columns go where the old sheet's header has them; a person's columns stay where
// they were.
struct NewSheet {
    std::string name;
    std::function<Sheet()> make;
    // The zero-based column of ours whose text identifies a row (a cue's Id, a setlist row's
    // title); the file's sheet has it where its header says: what a person added to a row stays
    // with that row.
    std::optional<std::size_t> key_column = {};
    std::function<std::optional<RowBlock>()> blocks = {};
};

struct RewriteError {
    bool unreadable = false;  // `base` is no readable workbook; nothing was written
    std::string message;
};

// The new file's bytes. `base` is the existing file (empty: a new workbook). Each new sheet
// replaces the sheet of its name (matched by same_sheet_name, and keeping the file's spelling);
// all of them go after the last sheet, in order. A file with two sheets of one of those names is
// refused with two_sheets_text (not as unreadable: it is to be kept, not replaced).
// What a rewrite let go of a person's additions, one line each as logged: cells past what it
// keeps, and rows of the old sheets that no new row took. Empty when everything was kept.
struct RewriteReport {
    std::vector<std::string> lines;
};

std::expected<std::string, RewriteError> rewrite_workbook(std::string_view base, const std::vector<NewSheet>& sheets,
                                                          RewriteReport* report = nullptr);

// Remembers `file` for its next rewrite with these sheets, without writing, when they would
// write its content.xml as it is: a file the program wrote of these lists that nobody changed
// since. That rewrite then neither reads the file nor makes again a block of rows it holds.
// False when nothing was remembered (the file is another's, or already remembered).
bool learn_rewrite(std::string_view file, const std::vector<NewSheet>& sheets);

}  // namespace nv::project::ods
