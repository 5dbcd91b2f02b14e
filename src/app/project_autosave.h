#pragma once
// What a person changes in the project (the cue list, the setlist, the project name) reaches
// project.ods within about two seconds, not only at exit: a crash, a kill or a lost display mid-show
// keeps the cues recorded so far. A thread of its own looks a few times a second and writes, with
// the exit save's own one write of the workbook, once a burst of changes has settled or has lasted
// `longest`. The scripts sheet is written by its own edits already.
#include <chrono>

#include "app/save_all.h"
#include "core/worker.h"

namespace nv::app {

struct AutosaveTiming {
    std::chrono::milliseconds look{250};
    // A change goes to the file by then at the latest, even while changes keep coming.
    std::chrono::milliseconds longest{1000};
};

class ProjectAutosave {
public:
    // Of `lists` only the deck state, the three lists and the project path are used. Nothing is
    // written while the workbook is held for the person, nor for what was there at the start.
    static ProjectAutosave start(ExitSaves lists, AutosaveTiming timing = {});

    // Joins the thread; what changed after its last write is the exit save's.
    void stop();

private:
    explicit ProjectAutosave(core::Worker worker) : worker_(std::move(worker)) {}
    core::Worker worker_;
};

}  // namespace nv::app
