#pragma once
// The program's NDI output: the shared slot every sender goes through, the sender thread (one,
// started once) and the deck-command handler's port over the slot.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "deck/deck_ports.h"
#include "deck/shared_deck_state.h"
#include "settings/settings.h"
#include "waveform/ndi/output.h"
#include "waveform/ndi/sender_thread.h"
#include "waveform/video_out/video_out.h"

namespace nv::app {

waveform::ndi::NdiSettingsPush ndi_settings(const settings::Settings& s);

// One pass's reading of the live deck state: each value read once, without a lock.
waveform::ndi::DeckSample sample_decks(const deck::SharedDeckState& decks);

class NdiOutputService {
public:
    NdiOutputService() = default;
    NdiOutputService(const NdiOutputService&) = delete;
    NdiOutputService& operator=(const NdiOutputService&) = delete;
    ~NdiOutputService();

    // Starts the sender thread unless it runs already; the caller pushes the settings next.
    void start(std::shared_ptr<const deck::SharedDeckState> decks, waveform::video_out::VideoOut* video_out,
               std::optional<std::filesystem::path> cache_dir);
    // The settings push of an Apply; nothing while no thread runs.
    void push(const settings::Settings& s, std::chrono::milliseconds limit = std::chrono::milliseconds(100));
    // Exit: Shutdown within 1 s, its end within 1 s more; the thread is joined when it has ended
    // and left running otherwise, so the exit waits about 2 s at most.
    void shutdown();

    const std::shared_ptr<waveform::ndi::NdiSlot>& slot() const { return slot_; }
    std::shared_ptr<deck::NdiDeckOutput> deck_port() const;

private:
    std::shared_ptr<waveform::ndi::NdiSlot> slot_ = std::make_shared<waveform::ndi::NdiSlot>();
    std::optional<waveform::ndi::NdiService> service_;
};

}  // namespace nv::app
