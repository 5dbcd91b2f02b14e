#include "app/shell/deck_command_task.h"

#include <QMetaObject>

#include <algorithm>
#include <vector>

namespace nv::shell {

namespace {

// Posts one drain to the UI loop unless one waits there already; callable from any thread.
void post_drain_to(const QPointer<QObject>& target, const std::weak_ptr<DeckCommandTask::Shared>& weak) {
    auto shared = weak.lock();
    if (!shared || shared->posted.exchange(true)) return;
    QObject* object = target.data();
    if (!object) return;
    QMetaObject::invokeMethod(
        object,
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            s->posted.store(false);
            if (s->task) s->task->drain();
        },
        Qt::QueuedConnection);
}

}  // namespace

DeckCommandTask::DeckCommandTask(core::Receiver<msg::DeckCommand> commands, Handler handler, QObject* context)
    : commands_(std::move(commands)), handler_(std::move(handler)), context_(context) {
    shared_->task = this;
    QPointer<QObject> target(context);
    std::weak_ptr<Shared> weak = shared_;
    // Called on the sending thread: at most one drain waits in the UI loop at a time.
    waker_ = commands_.add_waker([target, weak] { post_drain_to(target, weak); });
    // Commands sent before the task existed.
    QMetaObject::invokeMethod(
        context,
        [weak] {
            if (auto s = weak.lock(); s && s->task) s->task->drain();
        },
        Qt::QueuedConnection);
}

void DeckCommandTask::post_drain() { post_drain_to(context_, shared_); }

DeckCommandTask::~DeckCommandTask() {
    waker_.reset();
    shared_->task = nullptr;
}

namespace {

namespace dc = msg::deck_command;

// Commands that neither read nor write a deck's track or cue rows: a cue refresh waiting to run
// gives the same rows after them as before.
bool leaves_deck_cues(const msg::DeckCommand& command) {
    return std::holds_alternative<dc::NextCueInfo>(command) || std::holds_alternative<dc::CueFired>(command) ||
           std::holds_alternative<dc::UpfaderMoved>(command) || std::holds_alternative<dc::CrossfaderMoved>(command) ||
           std::holds_alternative<dc::DeckLoop>(command) || std::holds_alternative<dc::KnownSources>(command) ||
           std::holds_alternative<dc::RefreshCueList>(command) || std::holds_alternative<dc::RefreshSetlist>(command) ||
           std::holds_alternative<dc::ChatReceived>(command);
}

}  // namespace

std::size_t DeckCommandTask::drain() {
    std::size_t count = 0;
    // A deck's cue refresh rebuilds its rows from the list as it is when it runs, so of the ones
    // a drain takes (a record-cue burst sends one per cue) each deck needs one, run before the
    // next command that touches a deck's track or rows, else at the drain's end.
    std::vector<msg::DeckCommand> refreshes;
    const auto run_refreshes = [&] {
        for (const auto& r : refreshes)
            if (handler_) handler_(r);
        refreshes.clear();
    };
    while (count < kDrainBatch) {
        auto command = commands_.try_recv();
        if (!command) break;
        ++count;
        if (const auto* r = std::get_if<dc::RefreshDeckCues>(&*command)) {
            const bool queued = std::any_of(refreshes.begin(), refreshes.end(), [&](const msg::DeckCommand& q) {
                return std::get<dc::RefreshDeckCues>(q).deck == r->deck;
            });
            if (!queued) refreshes.push_back(std::move(*command));
            continue;
        }
        if (!leaves_deck_cues(*command)) run_refreshes();
        if (handler_) handler_(*command);
    }
    run_refreshes();
    // A sender that keeps up with the drain gets the rest in the next one: the UI loop (its
    // frames, a quit) has its turn between.
    if (count == kDrainBatch) post_drain();
    return count;
}

}  // namespace nv::shell
