#pragma once
// Filling the setlist from a file the user picked: CSV, Traktor NML (its first playlist) or an
// ODS workbook's "setlist" sheet, chosen by the file's extension.
#include <expected>
#include <filesystem>

#include "project/setlist.h"
#include "project/workbook.h"

namespace nv::project {

// Replaces `titles` and `times` only when the whole file was read; on any error the setlist is
// as it was. `fps` converts the frame column of five-field CSV rows and the timecodes of an ODS
// sheet. A CSV's first record is skipped only when it reads as a header (a caption such as "Track"
// or "Title" in the first column, or words in every time column); otherwise it is the first track.
// An extension other than csv, nml or ods (any letter case) changes nothing and succeeds; a
// CSV with no record, with a malformed record, whose records are not 1, 2 or 5 fields wide, with
// more than kMaxDataRows rows or with a field longer than kMaxCsvFieldBytes is an error, found
// while reading it.
// The caller holds the setlist's lock.
std::expected<void, IoError> import_setlist(SetlistManager& setlist, const std::filesystem::path& path, double fps);

}  // namespace nv::project
