#pragma once
// Children that were started to be left running (a browser that the desktop's opener waits for):
// each is reaped when it ends, however long it runs, so none stays a zombie. A child still running
// when the reaper goes is left running, never killed. The reaper's thread starts with the first
// child handed over.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "core/worker.h"
#include "platform/child_process.h"

namespace nv::platform {

class ChildReaper {
public:
    ChildReaper() = default;
    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    void adopt(ChildProcess child);
    // Children handed over that have not been reaped yet.
    std::size_t pending() const;

private:
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<ChildProcess> children_;
    core::Worker worker_;  // last: stopped and joined before the rest goes
};

}  // namespace nv::platform
