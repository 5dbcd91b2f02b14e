#pragma once
// A window's import, read off the UI thread: a large file takes seconds to read (and to refuse),
// and the window has to keep answering meanwhile. One import runs at a time; what the read
// returns is then run on the UI loop, where the result is applied and shown.
#include <atomic>
#include <functional>
#include <memory>

#include "core/worker.h"
#include "project/file_dialogs.h"

namespace nv::shell {

class BackgroundImport {
public:
    // Runs a task on the UI loop; false when there is no loop (start-up or shutdown).
    using Post = std::function<bool(std::function<void()>)>;
    // The read: runs off the UI thread and returns what to do with its result on the UI thread.
    using Read = std::function<std::function<void()>()>;

    // Without a post: the program's UI loop.
    explicit BackgroundImport(Post post = {});
    // Waits for a read that still runs.
    ~BackgroundImport() = default;
    BackgroundImport(const BackgroundImport&) = delete;
    BackgroundImport& operator=(const BackgroundImport&) = delete;

    // Reads and applies at once on the calling thread (for handlers without a UI loop).
    static std::shared_ptr<BackgroundImport> inline_runner();

    // From the read's start until its result was applied.
    bool busy() const { return busy_->load(); }
    // Starts `read` on the "import" thread; false (and nothing runs) while another import is busy.
    // `read` and what it returns must not hold this object: the thread may drop them.
    bool start(Read read);
    // Waits until the current read has ended (its result may still wait on the UI loop).
    void join() { worker_.join(); }

private:
    struct Inline {};
    explicit BackgroundImport(Inline) : inline_(true) {}

    Post post_;
    bool inline_ = false;
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
    core::Worker worker_;  // last: joined before the rest goes
};

// The refusal of an import asked for while another one reads.
void show_import_running(project::FileDialogs& dialogs);

}  // namespace nv::shell
