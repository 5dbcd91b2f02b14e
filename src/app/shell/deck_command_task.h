#pragma once
// The deck commands run on the UI thread in arrival order. The channel's waker posts one drain to
// the UI loop when commands arrive, so an idle channel costs nothing. A drain takes a batch at
// most; of what it takes, a deck's run of cue refreshes runs once and only its latest track and
// loop run, so a flood of titles costs the UI thread a few per batch.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/channel.h"
#include "msg/deck_command.h"

namespace nv::shell {

class DeckCommandTask {
public:
    using Handler = std::function<void(const msg::DeckCommand&)>;

    // `context` is a UI-thread object the drains are posted to; they stop when it goes.
    DeckCommandTask(core::Receiver<msg::DeckCommand> commands, Handler handler, QObject* context);
    ~DeckCommandTask();
    DeckCommandTask(const DeckCommandTask&) = delete;
    DeckCommandTask& operator=(const DeckCommandTask&) = delete;

    // Takes the commands waiting now, up to kDrainBatch (a next drain is posted for the rest);
    // returns how many it took.
    std::size_t drain();
    static constexpr std::size_t kDrainBatch = 4096;

    struct Shared {
        std::atomic<bool> posted{false};
        DeckCommandTask* task = nullptr;  // UI thread only
    };

private:
    void post_drain();
    static void hold(std::vector<msg::DeckCommand>& held, msg::DeckCommand command);

    core::Receiver<msg::DeckCommand> commands_;
    Handler handler_;
    QPointer<QObject> context_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    core::WakerRegistration waker_;
};

}  // namespace nv::shell
