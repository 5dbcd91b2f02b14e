#include "app/shell/deck_command_task.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <utility>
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

DeckCommandTask::DeckCommandTask(core::Receiver<msg::DeckCommand> commands, Handler handler, QObject* context,
                                 std::chrono::milliseconds refresh_gap)
    : commands_(std::move(commands)), handler_(std::move(handler)), context_(context), refresh_gap_(refresh_gap) {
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

// Commands that neither read nor write a deck's track or cue rows: a held deck command (below)
// gives the same result run after them as before.
bool leaves_deck_rows(const msg::DeckCommand& command) {
    return std::holds_alternative<dc::NextCueInfo>(command) || std::holds_alternative<dc::CueFired>(command) ||
           std::holds_alternative<dc::UpfaderMoved>(command) || std::holds_alternative<dc::CrossfaderMoved>(command) ||
           std::holds_alternative<dc::KnownSources>(command) || std::holds_alternative<dc::RefreshCueList>(command) ||
           std::holds_alternative<dc::RefreshSetlist>(command) || std::holds_alternative<dc::ChatReceived>(command);
}

// The deck of a command a drain may hold back and replace with a later one for that deck: a new
// track and a loop (a later one replaces what it shows). None for every other command.
std::optional<std::uint8_t> held_deck(const msg::DeckCommand& command) {
    if (const auto* t = std::get_if<dc::TrackMetadata>(&command)) return t->deck;
    if (const auto* l = std::get_if<dc::DeckLoop>(&command)) return l->deck;
    return std::nullopt;
}

}  // namespace

void DeckCommandTask::hold(std::vector<msg::DeckCommand>& held, msg::DeckCommand command) {
    // A new track or loop replaces the one held for the deck: the replaced one never runs.
    const std::uint8_t deck = *held_deck(command);
    const auto index = command.index();
    std::erase_if(held, [&](const msg::DeckCommand& h) { return held_deck(h) == deck && h.index() == index; });
    held.push_back(std::move(command));
}

void DeckCommandTask::run_refreshes() {
    const bool any =
        list_refresh_ || std::find(deck_refreshes_.begin(), deck_refreshes_.end(), true) != deck_refreshes_.end();
    if (!any || refresh_timer_) return;
    const auto now = std::chrono::steady_clock::now();
    const auto due = last_refresh_ + refresh_gap_;
    if (now < due && context_) {
        refresh_timer_ = true;
        std::weak_ptr<Shared> weak = shared_;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        QTimer::singleShot(wait, context_.data(), [weak] {
            if (auto s = weak.lock(); s && s->task) {
                s->task->refresh_timer_ = false;
                s->task->run_refreshes();
            }
        });
        return;
    }
    last_refresh_ = now;
    // What they read is read as it is now: what came before them in any order shows.
    for (std::size_t i = 0; i < deck_refreshes_.size(); ++i)
        if (std::exchange(deck_refreshes_[i], false) && handler_)
            handler_(dc::RefreshDeckCues{static_cast<std::uint8_t>(i + 1)});
    if (std::exchange(list_refresh_, false) && handler_) handler_(dc::RefreshCueList{});
}

std::size_t DeckCommandTask::drain() {
    std::size_t count = 0;
    // Of the commands a drain takes, a deck's new tracks and loops wait (a title flood sends a
    // track and a loop per datagram): each deck runs its latest track and loop, in order, before
    // the next command that touches a deck's track or rows, else at the drain's end. A track a
    // later one replaced is never shown.
    std::vector<msg::DeckCommand> held;
    const auto run_held = [&] {
        for (const auto& h : held)
            if (handler_) handler_(h);
        held.clear();
    };
    while (count < kDrainBatch) {
        auto command = commands_.try_recv();
        if (!command) break;
        ++count;
        if (const auto* r = std::get_if<dc::RefreshDeckCues>(&*command)) {
            if (r->deck >= 1 && r->deck <= deck_refreshes_.size()) deck_refreshes_[r->deck - 1u] = true;
            continue;
        }
        if (std::holds_alternative<dc::RefreshCueList>(*command)) {
            list_refresh_ = true;
            continue;
        }
        if (held_deck(*command)) {
            hold(held, std::move(*command));
            continue;
        }
        if (!leaves_deck_rows(*command)) run_held();
        if (handler_) handler_(*command);
    }
    run_held();
    run_refreshes();
    // A sender that keeps up with the drain gets the rest in the next one: the UI loop (its
    // frames, a quit) has its turn between.
    if (count == kDrainBatch) post_drain();
    return count;
}

}  // namespace nv::shell
