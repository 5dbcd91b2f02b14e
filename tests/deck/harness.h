#pragma once
// A processing context whose every outgoing channel is recorded, plus a cue list held in memory.
#include <algorithm>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/clock.h"
#include "core/snapshot.h"
#include "deck/processing.h"

namespace nv::deck::testing {

inline constexpr std::uint32_t kSource = 0xC0A80105;  // 192.168.1.5

template <typename T>
std::vector<T> drain(core::Receiver<T>& receiver) {
    std::vector<T> items;
    while (auto item = receiver.try_recv()) items.push_back(std::move(*item));
    return items;
}

template <typename T>
std::vector<T> drain(const std::shared_ptr<async::PolledRing<T>>& ring) {
    std::vector<T> items;
    ring->drain([&](T item) { items.push_back(std::move(item)); }, SIZE_MAX);
    return items;
}

// Items of one alternative out of a list of variants.
template <typename Alt, typename V>
std::vector<Alt> only(const std::vector<V>& items) {
    std::vector<Alt> out;
    for (const auto& item : items)
        if (const auto* alt = std::get_if<Alt>(&item)) out.push_back(*alt);
    return out;
}

template <typename Alt>
std::vector<Alt> only_scripts(const std::vector<msg::ScriptEvent>& items) {
    std::vector<Alt> out;
    for (const auto& item : items)
        if (const auto* alt = std::get_if<Alt>(&item.kind)) out.push_back(*alt);
    return out;
}

class MemoryCueList final : public CueSource {
public:
    std::shared_ptr<const msg::CueMap> cues() const override { return published.load(); }
    std::optional<msg::CueEntry> add_cue(const std::string& title, double time, double beat) override {
        std::unique_lock lock(mutex);
        if (full) return std::nullopt;
        msg::CueEntry cue{"Cue", time, beat, next_id++, false};
        map[title].push_back(cue);
        published.store(map);
        return cue;
    }
    // Replaces the list and publishes it, as an edit of the store does.
    void set(msg::CueMap cues) {
        std::unique_lock lock(mutex);
        map = std::move(cues);
        published.store(map);
    }

    std::shared_mutex mutex;
    msg::CueMap map;
    core::Snapshot<msg::CueMap> published;
    std::uint32_t next_id = 1;
    bool full = false;  // refuses every add, as a list at its limit does
};

struct Harness {
    explicit Harness(std::size_t midi_capacity = 100) {
        auto net = core::make_channel<msg::NetworkCommand>();
        auto deck = core::make_channel<msg::DeckCommand>();
        auto script = core::make_channel<msg::ScriptEvent>();
        auto midi = core::make_channel<msg::MidiOutMessage>(midi_capacity);
        auto log = core::make_channel<msg::TrackLogMessage>();
        network_rx = std::move(net.receiver);
        deck_rx = std::move(deck.receiver);
        script_rx = std::move(script.receiver);
        midi_rx = std::move(midi.receiver);
        track_log_rx = std::move(log.receiver);

        ctx.network.commands = std::move(net.sender);
        ctx.network.track_log = std::move(log.sender);
        ctx.network.tcnet = tcnet_rx;
        ctx.deck_commands = std::move(deck.sender);
        ctx.scripts = std::move(script.sender);
        ctx.midi = std::make_shared<MidiOutput>();
        ctx.midi->sender = std::move(midi.sender);
        ctx.cues = cue_list;
        ctx.clock = &clock;
    }

    YrpProcessor& processor() {
        if (!proc) proc.emplace(ctx);
        return *proc;
    }
    SharedDeckState& state() { return *ctx.state; }

    // Deck n follows (source, player).
    void assign(std::size_t deck, std::uint32_t source, std::uint8_t player) {
        state().deck_records[deck - 1].pair.set_sender(source);
        state().deck_records[deck - 1].pair.set_player(player);
    }

    bool feed(msg::YrpEvent event) {
        const bool accepted = processor().handle(std::move(event));
        if (accepted) processor().run_output_stage();
        return accepted;
    }
    bool time(std::uint8_t player, double position, double bpm = 120.0, std::uint8_t beat = 1, double length = 300.0,
              double position2 = 0.0, std::uint32_t source = kSource) {
        msg::yrp_event::Time t;
        t.player = player;
        t.position = position;
        t.position2 = position2;
        t.bpm = bpm;
        t.beat = beat;
        t.length = length;
        return feed(msg::YrpEvent{source, t});
    }
    bool metadata(std::uint8_t player, std::string title, std::string artist = "Artist", std::string album = "Album",
                  std::uint32_t source = kSource) {
        return feed(msg::YrpEvent{source, msg::yrp_event::Metadata{player, std::move(title), std::move(artist),
                                                                   std::move(album), "/music/x.mp3"}});
    }

    void clear() {
        drain(network_rx);
        drain(deck_rx);
        drain(script_rx);
        drain(midi_rx);
        drain(track_log_rx);
        drain(tcnet_rx);
    }

    core::ManualClock clock;
    std::shared_ptr<MemoryCueList> cue_list = std::make_shared<MemoryCueList>();
    ProcessingContext ctx;
    std::optional<YrpProcessor> proc;
    core::Receiver<msg::NetworkCommand> network_rx;
    core::Receiver<msg::DeckCommand> deck_rx;
    core::Receiver<msg::ScriptEvent> script_rx;
    core::Receiver<msg::MidiOutMessage> midi_rx;
    core::Receiver<msg::TrackLogMessage> track_log_rx;
    std::shared_ptr<async::PolledRing<msg::TcnetUpdate>> tcnet_rx =
        std::make_shared<async::PolledRing<msg::TcnetUpdate>>(1024);
};

}  // namespace nv::deck::testing
