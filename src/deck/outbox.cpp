#include "deck/outbox.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace nv::deck {

namespace {
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// A held drop count is written at the latest this long after the flood ends.
constexpr auto kIdleReport = std::chrono::seconds(1);
}  // namespace

Outbox::Outbox(OutboxTargets targets, std::size_t capacity) : targets_(std::move(targets)), ring_(capacity) {}

Outbox::~Outbox() { finish(); }

void Outbox::start() {
    if (threaded_) return;
    closing_.store(false, std::memory_order_relaxed);
    worker_ = core::Worker("yrp-outbox", [this](std::stop_token) { run(); });
    threaded_ = true;
}

void Outbox::finish() {
    if (!threaded_) return;
    closing_.store(true, std::memory_order_release);
    wake_.signal();
    worker_.join();
    threaded_ = false;
}

void Outbox::post(OutboxItem item) {
    if (!threaded_) {
        deliver(item);
        return;
    }
    if (!ring_.push(std::move(item))) return;
    // Pairs with the fence in run(): either this sees the thread asleep, or it sees this message.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (asleep_.load(std::memory_order_relaxed) && asleep_.exchange(false, std::memory_order_relaxed))
        wake_.signal();
}

void Outbox::run() {
    const auto take = [this](OutboxItem&& item) { deliver(item); };
    for (;;) {
        ring_.drain(take);
        report();
        if (closing_.load(std::memory_order_acquire)) {
            // Whatever was posted before finish() is in the ring by now.
            ring_.drain(take);
            report();
            return;
        }
        asleep_.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (ring_.available() == 0) {
            (void)wake_.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(kIdleReport));
            wake_.clear();
        }
        asleep_.store(false, std::memory_order_relaxed);
    }
}

void Outbox::deliver(OutboxItem& item) {
    std::visit(Overloaded{
                   [&](msg::NetworkCommand& m) {
                       if (targets_.network) (void)targets_.network->try_send(std::move(m));
                   },
                   [&](msg::DeckCommand& m) {
                       if (targets_.deck_commands) (void)targets_.deck_commands->try_send(std::move(m));
                   },
                   [&](msg::ScriptEvent& m) {
                       if (targets_.scripts) (void)targets_.scripts->try_send(std::move(m));
                   },
                   [&](msg::TrackLogMessage& m) {
                       if (targets_.track_log) (void)targets_.track_log->try_send(std::move(m));
                   },
                   [&](msg::MidiOutMessage& m) {
                       if (!targets_.midi) return;
                       // As the MIDI senders always have: a busy mutex skips the message, a full queue drops it.
                       std::unique_lock lock(targets_.midi->mutex, std::try_to_lock);
                       if (lock.owns_lock()) (void)targets_.midi->sender.try_send(std::move(m));
                   },
                   [&](TrackMemorySave& m) {
                       if (targets_.track_memory_saves) (void)targets_.track_memory_saves->try_send(std::move(m.text));
                   },
               },
               item);
}

void Outbox::report() {
    const auto dropped = ring_.dropped();
    if (dropped == reported_dropped_) return;
    const auto held = behind_.admit();
    if (!held) return;
    log::warn(log::kApp, "Dropped {} outgoing messages of YRP processing: their sending thread fell behind{}",
              dropped - reported_dropped_, log::held_note(*held));
    reported_dropped_ = dropped;
}

}  // namespace nv::deck
