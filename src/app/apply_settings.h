#pragma once
// Brings every running service in line with one Settings record, at start-up and on each Apply.
// Nothing is compared with the previous settings: listeners restart, the audio output reopens
// and every other value is sent again. Nothing here waits for a service to act.
#include <chrono>

#include "app/ndi_output.h"
#include "app/track_log_queue.h"
#include "audio/audio_manager.h"
#include "deck/shared_deck_state.h"
#include "midi/midi_worker.h"
#include "net/network_handle.h"
#include "project/setlist.h"
#include "settings/settings.h"
#include "waveform/video_out/video_out.h"

namespace nv::app {

// What apply reaches; an absent part is skipped. The caller holds the locks guarding them.
struct ApplyTargets {
    net::NetworkHandle* network = nullptr;
    const audio::AudioParts* audio = nullptr;
    midi::MidiManager* midi = nullptr;
    project::SetlistManager* setlist = nullptr;
    TrackLogQueue* track_log = nullptr;
    deck::SharedDeckState* deck = nullptr;
    waveform::video_out::VideoOut* video_out = nullptr;
    NdiOutputService* ndi = nullptr;
    // The MIDI channels are bounded: a full queue costs at most this, then the item is dropped
    // and logged, so the UI thread never stalls behind a stuck MIDI worker.
    std::chrono::milliseconds midi_send_deadline{50};
};

void apply_settings(ApplyTargets& targets, const settings::Settings& settings);

// 6 when `deck_count` is 6, otherwise 4.
std::uint8_t applied_deck_count(std::uint8_t deck_count);

}  // namespace nv::app
