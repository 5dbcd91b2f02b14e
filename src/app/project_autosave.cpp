#include "app/project_autosave.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "project/workbook_hold.h"

namespace nv::app {
namespace {

// What the workbook's sheets are made of, cheap to take a few times a second: the cue list's
// published copy (a new one after every edit), a digest of the setlist and the project name.
struct Seen {
    std::shared_ptr<const msg::CueMap> cues;
    std::uint64_t setlist = 0;
    std::string name;
    bool operator==(const Seen&) const = default;
};

void mix(std::uint64_t& digest, const void* bytes, std::size_t size) {
    // FNV-1a
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) digest = (digest ^ p[i]) * 0x100000001b3ULL;
}

Seen look(const ExitSaves& lists) {
    Seen seen;
    if (lists.cuelist) seen.cues = lists.cuelist->published.load();
    if (lists.setlist) {
        std::uint64_t digest = 0xcbf29ce484222325ULL;
        std::lock_guard lock(lists.setlist->lock);
        const auto& setlist = lists.setlist->manager;
        for (const auto& title : setlist.titles) {
            const std::size_t size = title.size();
            mix(digest, &size, sizeof size);
            mix(digest, title.data(), size);
        }
        for (const double time : setlist.times) mix(digest, &time, sizeof time);
        seen.setlist = digest;
    }
    if (lists.project_meta) {
        std::shared_lock lock(lists.project_meta->lock);
        seen.name = lists.project_meta->project_name;
    }
    return seen;
}

}  // namespace

ProjectAutosave ProjectAutosave::start(ExitSaves lists, AutosaveTiming timing) {
    // What the lists hold now is what the workbook holds; taken here, so a change made as soon as
    // this returns is one.
    Seen at_start = look(lists);
    return ProjectAutosave(core::Worker(
        "project save", [lists = std::move(lists), timing, saved = std::move(at_start)](std::stop_token stop) mutable {
            using clock = std::chrono::steady_clock;
            Seen last = saved;
            clock::time_point changed_since{};
            bool changing = false;
            while (core::sleep_until(stop, clock::now() + timing.look)) {
                const Seen now = look(lists);
                // The person's file while held: nothing is written, and what was there when it is let
                // go is written by the one who lets it go.
                if (now == saved || project::held_workbook_cause(lists.project_path)) {
                    saved = last = now;
                    changing = false;
                    continue;
                }
                const auto at = clock::now();
                if (!changing) changed_since = at;
                changing = true;
                const bool settled = now == last;
                last = now;
                if (!settled && at - changed_since < timing.longest) continue;
                // A failed write is logged by the save; the next change tries again.
                (void)save_project_workbook(lists);
                saved = now;
                changing = false;
            }
        }));
}

void ProjectAutosave::stop() {
    worker_.request_stop();
    worker_.join();
}

}  // namespace nv::app
