#include "app/shell/deck_command_task.h"

#include <QMetaObject>

namespace nv::shell {

DeckCommandTask::DeckCommandTask(core::Receiver<msg::DeckCommand> commands, Handler handler, QObject* context)
    : commands_(std::move(commands)), handler_(std::move(handler)) {
    shared_->task = this;
    QPointer<QObject> target(context);
    std::weak_ptr<Shared> weak = shared_;
    // Called on the sending thread: at most one drain waits in the UI loop at a time.
    waker_ = commands_.add_waker([target, weak] {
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
    });
    // Commands sent before the task existed.
    QMetaObject::invokeMethod(
        context,
        [weak] {
            if (auto s = weak.lock(); s && s->task) s->task->drain();
        },
        Qt::QueuedConnection);
}

DeckCommandTask::~DeckCommandTask() {
    waker_.reset();
    shared_->task = nullptr;
}

std::size_t DeckCommandTask::drain() {
    std::size_t count = 0;
    while (auto command = commands_.try_recv()) {
        if (handler_) handler_(*command);
        ++count;
    }
    return count;
}

}  // namespace nv::shell
