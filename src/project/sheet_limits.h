#pragma once
// The limits an edit of our list sheets is checked against where it is made, so that a save never
// meets one (ods.h says why they are what they are): each row counted by an upper bound of what
// the workbook writer makes of it, and the texts that refuse an edit past a limit, one for each,
// used wherever the edit comes from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "msg/cue.h"
#include "project/ods.h"

namespace nv::project {

// At least the bytes the writer makes of one text cell, or of one row of the "cuelist" or
// "setlist" sheet (any time, beat, id or timecode; no style kept from a file).
std::uint64_t text_cell_bytes(std::string_view text);
std::uint64_t cue_row_bytes(std::string_view title, std::string_view label);
std::uint64_t setlist_row_bytes(std::string_view title);

// "the cue list holds 100000 cues, the most a project can hold"
std::string cue_list_full_text();
// "the cue list would be written in more than 80 MiB, the most a project can hold"; with a
// smaller budget, "... more than 12 MiB, the most the rest of this workbook leaves room for"
std::string cue_list_bytes_text(std::uint64_t budget = ods::kMaxCuelistSheetBytes);
// "the setlist holds 100000 tracks, the most a project can hold"
std::string setlist_full_text();
// "the setlist would be written in more than 32 MiB, the most a project can hold" (or the room)
std::string setlist_bytes_text(std::uint64_t budget = ods::kMaxSetlistSheetBytes);
// "a title or label is longer than 65536 bytes, the most a field can hold"
std::string field_too_long_text();
// "Name not changed: the project name is longer than 65536 bytes, the most a field can hold", or
// none for a name the "meta" sheet can hold.
std::optional<std::string> project_name_refusal(std::string_view name);

// What the person is told of a refused edit, wherever it came from: "Cue not added: <limit>",
// "Track not added to the setlist: <limit>", "Label not changed: <limit>".
std::string cue_not_added_text(std::string_view refusal);
std::string track_not_added_text(std::string_view refusal);
std::string label_not_changed_text(std::string_view refusal);

}  // namespace nv::project
