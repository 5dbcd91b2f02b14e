#pragma once
// The one writer of project.ods while the program runs: what a person changes (the cue list, the
// setlist, the project name) reaches the file soon after, so a crash, a kill or a lost display
// mid-show keeps the cues recorded so far. Windows that used to save on close only ask this thread
// and return at once. A write waits a few times the last write's cost after it, so the thread
// takes a bounded share of a core at any project size. A failed write is retried with back-off and
// shown as "not saved" until one succeeds. The scripts sheet is written by its own edits already.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/save_all.h"
#include "core/worker.h"
#include "project/workbook_sync.h"

namespace nv::app {

struct AutosaveTiming {
    // How often the lists are looked at for a change: a look is a few locks and a stat, and a
    // small project's change is then on disk within a few times its write's length.
    std::chrono::milliseconds look{25};
    // The share of a core the thread takes over time, beside a show's windows drawing thousands
    // of cues recorded at once (see SaveBudget).
    double share = 0.2;
    // A failed write is tried again after `first_retry`, doubling up to `longest_retry`.
    std::chrono::milliseconds first_retry{500};
    std::chrono::milliseconds longest_retry{15'000};
    // Writes of a stream of changes start at least this far apart: a small project's write costs
    // little, and a cue recorded every few milliseconds would otherwise keep its share busy.
    std::chrono::milliseconds period{250};
};

// When the save thread may write next: its writes' CPU time, less `share` of the time since, may
// run ahead by one write. A change after a quiet spell is written at once, even during a write's
// back-to-back successor; changes that keep coming are written (1 / share - 1) writes apart. So
// a change reaches the disk within the rest of a write in flight and its own write while changes
// come less often than a write every 1 / share writes' time, and within 1 / share + 1 writes
// otherwise. Writes also start at least `period` apart (a write's start taken as its end less its
// CPU time), so a change waits at most `period` and a write beyond the rest of the one in flight.
class SaveBudget {
public:
    explicit SaveBudget(double share, std::chrono::nanoseconds period = {}) : share_(share), period_(period) {}
    // A write that took `cpu` ended at `ended`; returns when the next may start.
    std::chrono::steady_clock::time_point wrote(std::chrono::steady_clock::time_point ended,
                                                std::chrono::nanoseconds cpu);

private:
    double share_;
    std::chrono::nanoseconds period_;
    double ahead_s_ = 0;  // CPU seconds taken beyond the share, at `at_`
    std::chrono::steady_clock::time_point at_{};
};

// What the main window says about the project file; both empty when there is nothing to say.
struct ProjectSaveNotice {
    // Why the last write failed, while no later one has succeeded.
    std::string not_saved;
    // Set while LibreOffice's lock file lies beside the workbook.
    std::string open_elsewhere;
    // What the last write that let a person's additions go let go, and where the copy is.
    std::string dropped;
    // While the file cannot be read: why, and that the program keeps its changes until it can.
    std::string held;
    // The last merge that let a change of either side go: which row, whose value stayed, where the
    // other is kept.
    std::string conflict;
    bool operator==(const ProjectSaveNotice&) const = default;
};

// "project.ods not saved: <cause>. Trying again; what you record is kept while the program runs."
std::string not_saved_text(const std::filesystem::path& project, std::string_view cause);
// "project.ods is open in LibreOffice: the program's changes are kept and merged into it."
std::string open_in_libreoffice_text(const std::filesystem::path& project);
// "project.ods can't be read right now: <cause>; the program keeps its changes and writes them once it can."
std::string held_now_text(const std::filesystem::path& project, std::string_view cause);
// Which row a merge decided, whose value stayed, and where the other side is kept.
std::string conflict_text(const project::LiveSave& save);
using project::libreoffice_lock_path;

// Asks the save thread writing `project` to write what changed, as soon as its budget allows,
// and returns at once. False when no save thread writes that file (nothing is written then).
bool request_project_save(const std::filesystem::path& project);

class ProjectAutosave {
public:
    // Of `lists` only the deck state, the three lists and the project path are used. Nothing is
    // written while the workbook is held for the person, nor for what was there at the start.
    static ProjectAutosave start(ExitSaves lists, AutosaveTiming timing = {});
    ProjectAutosave(ProjectAutosave&&) noexcept = default;
    ~ProjectAutosave();

    // Heard on the save thread whenever the notice changes (and once at once with the current one).
    void on_notice(std::function<void(const ProjectSaveNotice&)> listener);
    ProjectSaveNotice notice() const;
    // Successful writes so far.
    std::uint64_t writes() const;

    // Lets a write in flight finish and joins the thread. True when what the lists hold is on
    // disk: the exit then need not write the workbook again. False while there is no file yet.
    bool stop();

    struct Shared;

private:
    ProjectAutosave(std::shared_ptr<Shared> shared, core::Worker worker)
        : shared_(std::move(shared)), worker_(std::move(worker)) {}
    std::shared_ptr<Shared> shared_;
    core::Worker worker_;
};

}  // namespace nv::app
