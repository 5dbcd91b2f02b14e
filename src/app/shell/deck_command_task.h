#pragma once
// The deck commands run on the UI thread in arrival order. The channel's waker posts one drain to
// the UI loop when commands arrive, so an idle channel costs nothing.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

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

    // Runs every command waiting now; returns how many ran.
    std::size_t drain();

private:
    struct Shared {
        std::atomic<bool> posted{false};
        DeckCommandTask* task = nullptr;  // UI thread only
    };
    core::Receiver<msg::DeckCommand> commands_;
    Handler handler_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    core::WakerRegistration waker_;
};

}  // namespace nv::shell
