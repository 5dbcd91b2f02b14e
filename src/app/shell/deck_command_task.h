#pragma once
// The deck commands run on the UI thread in arrival order. The channel's waker posts one drain to
// the UI loop when commands arrive, so an idle channel costs nothing. A drain takes a batch at
// most; of what it takes, only a deck's latest track and loop run, so a flood of titles costs the
// UI thread a few per batch. Cue refreshes (a deck's rows, the Cue List) read the whole list as it
// is when they run: each asked for runs once, after the other commands of its drain, and no
// sooner than `refresh_gap` after the last ones ran, so a burst of cues added costs a few reads
// a second however fast they come.
#include <QObject>
#include <QPointer>
#include <array>
#include <atomic>
#include <chrono>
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
    DeckCommandTask(core::Receiver<msg::DeckCommand> commands, Handler handler, QObject* context,
                    std::chrono::milliseconds refresh_gap = kRefreshGap);
    ~DeckCommandTask();
    DeckCommandTask(const DeckCommandTask&) = delete;
    DeckCommandTask& operator=(const DeckCommandTask&) = delete;

    // Takes the commands waiting now, up to kDrainBatch (a next drain is posted for the rest);
    // returns how many it took.
    std::size_t drain();
    static constexpr std::size_t kDrainBatch = 4096;
    static constexpr std::chrono::milliseconds kRefreshGap{300};

    struct Shared {
        std::atomic<bool> posted{false};
        DeckCommandTask* task = nullptr;  // UI thread only
    };

private:
    void post_drain();
    static void hold(std::vector<msg::DeckCommand>& held, msg::DeckCommand command);
    // Runs the refreshes asked for when their gap has passed, else once it has.
    void run_refreshes();

    core::Receiver<msg::DeckCommand> commands_;
    Handler handler_;
    QPointer<QObject> context_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    core::WakerRegistration waker_;
    std::chrono::milliseconds refresh_gap_;
    std::array<bool, 6> deck_refreshes_{};
    bool list_refresh_ = false;
    bool refresh_timer_ = false;
    std::chrono::steady_clock::time_point last_refresh_{};
};

}  // namespace nv::shell
