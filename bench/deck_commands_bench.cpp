// Deck commands applied to real window bridges: the frequent small commands (faders, next cue,
// cue refresh, a repeated metadata message) and a new track with recording waveform banks.
#include <benchmark/benchmark.h>

#include <memory>

#include "controller/bridge_deck_views.h"
#include "deck/deck_commands.h"

namespace {

using namespace nv;
namespace dc = msg::deck_command;

struct RecordingWaveforms final : deck::DeckWaveforms {
    std::size_t calls = 0;
    std::optional<deck::WaveformError> load(deck::WaveformBank, std::size_t, const std::string&) override {
        ++calls;
        return std::nullopt;
    }
    std::optional<deck::WaveformError> reload(deck::WaveformBank, std::size_t) override {
        ++calls;
        return std::nullopt;
    }
    void reload_beatgrid(deck::WaveformBank, std::size_t) override { ++calls; }
    void set_loop(deck::WaveformBank, std::size_t, const deck::LoopRegion&) override { ++calls; }
    void cue_editor_arrival(const std::string&, bool) override { ++calls; }
    std::optional<std::size_t> cue_editor_linked_deck() const override { return std::nullopt; }
    void cue_editor_redraw() override {}
};

struct Rig {
    Rig() {
        for (auto* b : {&main, &monitor, &cue_window, &chat}) b->init_deck_models();
        for (auto& w : deck_windows) w.init_deck_models();
        controller::BridgeDeckViewsSetup s;
        s.main = &main;
        s.monitor = &monitor;
        s.cue_window = &cue_window;
        s.chat = &chat;
        for (std::size_t i = 0; i < 6; ++i) s.deck_windows[i] = {&deck_windows[i], [] { return true; }};
        auto [ntx, nrx] = core::make_channel<msg::NetworkCommand>();
        network = std::move(nrx);
        for (int i = 0; i < 8; ++i)
            cues.push_back(msg::CueEntry{"Cue " + std::to_string(i), 10.0 * i, 4.0 * i, 1u + i});
        deck::DeckCommandPorts p;
        p.state = state;
        p.views = std::make_shared<controller::BridgeDeckViews>(std::move(s));
        p.waveforms = std::make_shared<RecordingWaveforms>();
        p.cues_for_title = [this](const std::string&) { return std::optional(cues); };
        p.setlist_time = [](const std::string&) { return deck::SetlistMatch{125.0, false}; };
        p.always_request_waveforms = [] { return false; };
        p.listen_port = [] { return std::uint16_t{7001}; };
        p.publish = [this](msg::EventType) { ++published; };
        p.network = std::move(ntx);
        state->fader_follow_mode = 2;
        handler = std::make_unique<deck::DeckCommandHandler>(std::move(p));
    }
    std::shared_ptr<deck::SharedDeckState> state = std::make_shared<deck::SharedDeckState>();
    controller::AppBridge main, monitor, cue_window, chat;
    std::array<controller::AppBridge, 6> deck_windows;
    std::vector<msg::CueEntry> cues;
    std::optional<core::Receiver<msg::NetworkCommand>> network;
    std::size_t published = 0;
    std::unique_ptr<deck::DeckCommandHandler> handler;
};

void BM_Fader(benchmark::State& st) {
    Rig rig;
    float v = 0.0F;
    for (auto _ : st) {
        v = v > 1.0F ? 0.0F : v + 0.01F;
        rig.handler->handle(dc::UpfaderMoved{v, 2});
    }
}
BENCHMARK(BM_Fader);

void BM_NextCue(benchmark::State& st) {
    Rig rig;
    std::uint64_t n = 0;
    for (auto _ : st) rig.handler->handle(dc::NextCueInfo{"Drop", ++n % 64, false});
}
BENCHMARK(BM_NextCue);

void BM_RefreshDeckCues(benchmark::State& st) {
    Rig rig;
    rig.handler->handle(dc::TrackMetadata{"Song", "Artist", "Album", 1});
    for (auto _ : st) rig.handler->handle(dc::RefreshDeckCues{1});
}
BENCHMARK(BM_RefreshDeckCues);

void BM_RepeatedMetadata(benchmark::State& st) {
    Rig rig;
    const msg::DeckCommand c = dc::TrackMetadata{"Song", "Artist", "Album", 1};
    rig.handler->handle(c);
    for (auto _ : st) rig.handler->handle(c);
}
BENCHMARK(BM_RepeatedMetadata);

void BM_NewTrackMetadata(benchmark::State& st) {
    Rig rig;
    const msg::DeckCommand a = dc::TrackMetadata{"Song A", "Artist", "Album", 1};
    const msg::DeckCommand b = dc::TrackMetadata{"Song B", "Artist", "Album", 1};
    bool flip = false;
    for (auto _ : st) {
        rig.handler->handle((flip = !flip) ? a : b);
        while (rig.network->try_recv()) {
        }
    }
}
BENCHMARK(BM_NewTrackMetadata);

}  // namespace

BENCHMARK_MAIN();
