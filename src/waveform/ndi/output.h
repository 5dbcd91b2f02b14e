#pragma once
// The handle through which the rest of the program talks to the NDI sender thread: a bounded
// queue of 64 commands and the thread's completion channel; and the shared slot that holds it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "core/channel.h"
#include "msg/ndi_command.h"

namespace nv::waveform::ndi {

inline constexpr std::size_t kCommandQueueSlots = 64;
inline constexpr const char* kLogTarget = "NembraViewer3::waveform_ndi";
inline constexpr const char* kQueueFullText = "NDI command queue full, dropping an update \u2014 NDI is behind";

struct Done {};

// The latest update of each kind for each deck, kept whether or not the sender thread renders.
// While it idles (NDI off, no card playing) deck updates go only here, so outside input that
// changes titles at will queues nothing; the thread reads them all when it starts rendering.
class LatestDeckUpdates {
public:
    static constexpr std::size_t kDecks = 6;
    // Keeps a deck update (a load or the deck's texts); other commands and decks are not kept.
    void keep(const msg::NdiCommand& command);
    // For each deck in turn: its waveform, beatgrid, cues and texts, those it has.
    std::vector<msg::NdiCommand> latest() const;
    // Set by the sender thread: true while it renders and takes deck updates through the queue.
    void set_rendering(bool rendering) { rendering_.store(rendering); }
    bool rendering() const { return rendering_.load(); }

private:
    struct Deck {
        std::optional<msg::NdiCommand> waveform, beatgrid, cues, text;
    };
    mutable std::mutex mutex_;
    std::array<Deck, kDecks> decks_;
    std::atomic<bool> rendering_{false};
};

class NdiOutput {
public:
    // Without `latest`, every deck update is queued.
    NdiOutput(core::Sender<msg::NdiCommand> commands, core::Receiver<Done> done,
              std::shared_ptr<LatestDeckUpdates> latest = nullptr)
        : commands_(std::move(commands)), done_(std::move(done)), latest_(std::move(latest)) {}

    // Settings: wait while the queue is full; a closed queue drops the command.
    void set_output_format(std::uint32_t width, std::uint32_t height, double fps) const;
    void set_full_ui(bool flag) const;
    void set_window_seconds(float seconds) const;
    void set_enabled(bool flag) const;

    // Deck updates never wait: kept in `latest` and queued only while the thread renders; a full
    // queue drops them, counted, with a WARN that the log's per-place limit thins out.
    void load_deck_waveform(std::uint64_t deck, const std::string& hash) const;
    void load_deck_beatgrid(std::uint64_t deck, std::span<const std::uint8_t> hash) const;
    void load_deck_cues(std::uint64_t deck, std::span<const std::uint8_t> hash) const;
    void set_deck_text(std::uint64_t deck, const std::string& title, const std::string& artist) const;
    void try_send(msg::NdiCommand command) const;
    std::uint64_t dropped() const { return dropped_.load(); }  // updates lost to a full queue
    // Waits at most `limit` for room; false when the command was not queued.
    bool send_within(msg::NdiCommand command, std::chrono::milliseconds limit) const;

    // Queues Shutdown with a deadline of `limit`, then waits up to `limit` again for the thread
    // to close its completion channel. True when the thread has ended.
    bool shutdown(std::chrono::milliseconds limit = std::chrono::seconds(1)) const;

private:
    void send(msg::NdiCommand command) const;
    void update(msg::NdiCommand command) const;
    mutable core::Sender<msg::NdiCommand> commands_;
    mutable core::Receiver<Done> done_;
    std::shared_ptr<LatestDeckUpdates> latest_;
    mutable std::atomic<std::uint64_t> dropped_{0};
};

// The program's one NDI handle: empty until the sender thread starts. Senders hold the read
// lock for one send only.
class NdiSlot {
public:
    void store(std::shared_ptr<NdiOutput> output);
    // Runs `fn` with the handle under the read lock; nothing when the slot is empty.
    template <typename Fn>
    void with(Fn&& fn) const {
        std::shared_lock lock(mutex_);
        if (output_) fn(*output_);
    }
    bool empty() const;

private:
    mutable std::shared_mutex mutex_;
    std::shared_ptr<NdiOutput> output_;
};

struct NdiSettingsPush {
    bool enabled = false;
    std::uint32_t monitor_resolution = 1080;
    std::optional<double> frame_rate;
    bool full_ui = false;
    double window_seconds = 4.0;
};

// The four settings commands, in order: enabled, format (1920 x 1080 for a resolution of 1080,
// else 1280 x 720; 30 fps when unset), full UI, window seconds.
void push_settings(const NdiOutput& output, const NdiSettingsPush& settings);
// The same from the UI thread: each send waits at most `limit`, so a stalled sender thread cannot
// hold the UI; false (after one WARN) when a command was dropped.
bool push_settings_within(const NdiOutput& output, const NdiSettingsPush& settings, std::chrono::milliseconds limit);

}  // namespace nv::waveform::ndi
