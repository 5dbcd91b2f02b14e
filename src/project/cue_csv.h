#pragma once
// CSV records (comma-separated, double-quoted fields, "" for a quote inside) and the cue-list
// file format read from them.
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/cuelist.h"
#include "project/text_util.h"

namespace nv::project {

// Longest field the CSV readers keep (a title or label); a longer one refuses the file.
inline constexpr std::size_t kMaxCsvFieldBytes = kMaxImportFieldBytes;

// One record as read_csv_records hands it over.
struct CsvRecord {
    std::span<const std::string> fields;  // its first fields, at most the reader's max_fields
    std::size_t width = 0;                // how many fields it has in all
    bool field_too_long = false;          // a kept field passed max_field_bytes (only that much is kept)
};

// Hands the records of `text` to `record` one at a time, in file order, until the end or until
// `record` returns false. Records end at LF, CR or CR LF outside quotes; blank lines hold no
// record; fields are not trimmed. Only the first `max_fields` fields of a record and the first
// `max_field_bytes` of a field are kept, so a record takes bounded memory whatever the file holds.
// A malformed record (a quoted field never closed, or anything but a separator or a record end
// after a closing quote) is never handed over: reading stops with an error naming the record and
// the line it begins on.
std::expected<void, std::string> read_csv_records(std::string_view text, std::size_t max_fields,
                                                  std::size_t max_field_bytes,
                                                  const std::function<bool(const CsvRecord&)>& record);

// The cue rows of a cue-list CSV file, in file order; rows whose width differs from the header's,
// with fewer than 5 fields or with invalid UTF-8 are left out. Errors: "Failed to open file", a
// malformed record (the reader's error), and the file holding more than kMaxDataRows cues or a
// field longer than kMaxCsvFieldBytes (found while reading: the rows past a limit are counted,
// never kept).
std::expected<std::vector<LoadedCue>, std::string> read_cue_csv(const std::filesystem::path& path);

}  // namespace nv::project
