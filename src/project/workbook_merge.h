#pragma once
// The three-way merge of the workbook's lists when someone else (a person in LibreOffice) saved
// the file since the program last read or wrote it: base is the file as the person opened it, ours
// what the program holds now, theirs what the file holds now. Rows are matched by key: a cue by its
// track and Id, a setlist row by its title, a meta row by its key (and which of that key it is).
// Pure: the caller reads the file, logs the notes, keeps the backups and publishes the result.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "msg/cue.h"

namespace nv::project {

// The lists of one side, as the program compares them.
struct WorkbookLists {
    msg::CueMap cues;
    std::vector<std::string> titles;
    std::vector<double> times;  // seconds, same index as `titles`
    std::string project_name;
    std::vector<std::pair<std::string, std::string>> meta_rows;  // the meta sheet's other rows
    std::map<std::uint32_t, std::string> scripts;                 // the scripts sheet, by CueId
    bool operator==(const WorkbookLists&) const = default;
};

struct MergeResult {
    WorkbookLists merged;
    // One line each for a decision that let a change of one side go, or that changed a row's key.
    std::vector<std::string> notes;
    bool ours_lost = false;    // some change of the program's is not in `merged`
    bool theirs_lost = false;  // some change of the person's is not in `merged`
    // What of `merged` differs from ours: what the running program must take.
    bool cues_changed = false, setlist_changed = false, meta_changed = false, scripts_changed = false;
    // Cues the file added whose Id the program's cues hold: the Id they had there, the one they take.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> renumbered;
};

// The Id a cue only the file holds takes: `wanted` (its own, which no other cue of the merge holds)
// unless the caller's cues hold it, else one that neither they nor `taken` hold; either way the
// caller gives it to no cue of its own later. A caller whose cue list goes on during the merge
// (cues recorded meanwhile) gives them from that list's counter. None: the merge takes the next Id
// above every side's.
using ClaimCueId = std::function<std::optional<std::uint32_t>(std::optional<std::uint32_t> wanted,
                                                              const std::function<bool(std::uint32_t)>& taken)>;

// When both sides changed one cell, the person's value wins: their save is the later, deliberate
// act, and the program's value goes to the backup. A row the person deleted goes unless the program
// changed it since; a row the program deleted goes unless the person changed it since: then it is
// kept. A cue the person added whose Id the program took meanwhile gets a fresh Id. Setlist times
// closer than `time_tolerance` seconds count as the same (the sheet holds them to the frame).
// Each track's cues come in the program's order, the file's own after them: the caller sorts them.
MergeResult merge_workbook(const WorkbookLists& base, const WorkbookLists& ours, const WorkbookLists& theirs,
                           double time_tolerance, const ClaimCueId& claim = {});

// The parts of merge_workbook, for a caller that takes each list under its own lock: each sets its
// part of result.merged and its *_changed flag, and adds to the notes.
void merge_cues(const WorkbookLists& base, const WorkbookLists& ours, const WorkbookLists& theirs, MergeResult& result,
                const ClaimCueId& claim = {});
void merge_setlists(const WorkbookLists& base, const WorkbookLists& ours, const WorkbookLists& theirs,
                    double time_tolerance, MergeResult& result);
void merge_meta(const WorkbookLists& base, const WorkbookLists& ours, const WorkbookLists& theirs, MergeResult& result);
// By CueId, after merge_cues: a script the file gave a cue it added follows that cue's new Id.
void merge_scripts(const WorkbookLists& base, const WorkbookLists& ours, const WorkbookLists& theirs,
                   MergeResult& result);

}  // namespace nv::project
