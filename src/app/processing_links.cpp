#include "app/processing_links.h"

#include "core/log.h"

namespace nv::app {
namespace {

namespace in = deck::network_command;
using namespace net::cmd;

struct Convert {
    net::NetworkCommand operator()(in::SendOsc& c) const {
        net::OscMessage m{std::move(c.address), {}};
        for (auto& arg : c.args) std::visit([&](auto& v) { m.arguments.emplace_back(std::move(v)); }, arg);
        return SendOsc{std::move(m)};
    }
    net::NetworkCommand operator()(in::SendArtnetTimecode& c) const {
        return SendArtnetTimecode{c.hours, c.minutes, c.seconds, c.frames, c.frame_rate};
    }
    net::NetworkCommand operator()(in::PublishTimecode& c) const {
        return PublishTimecode{c.hours, c.minutes, c.seconds, c.frames, c.frame_rate};
    }
    net::NetworkCommand operator()(in::PublishCue& c) const {
        return PublishCue{std::move(c.name), c.count, c.beat_synced != 0};
    }
    net::NetworkCommand operator()(in::PublishDeck& c) const {
        return PublishDeck{
            c.deck,    c.hours,     c.minutes,          c.seconds,          c.frames, static_cast<float>(c.frame_rate),
            c.elapsed, c.remaining, std::move(c.title), std::move(c.artist)};
    }
    net::NetworkCommand operator()(in::SetFaderLevels& c) const { return SetLiveTrackInfo{std::move(c.levels)}; }
    net::NetworkCommand operator()(in::SetDeckTitles& c) const {
        return SetDeckTitles{{std::make_move_iterator(c.titles.begin()), std::make_move_iterator(c.titles.end())}};
    }
    net::NetworkCommand operator()(in::PublishTrack& c) const {
        return PublishTrack{std::move(c.title), std::move(c.artist), c.elapsed, c.remaining};
    }
    net::NetworkCommand operator()(in::SetLinkTempo& c) const { return SetLinkTempo{c.beat, c.tempo}; }
    net::NetworkCommand operator()(in::SendMa3Bpm& c) const { return SendMa3Bpm{c.bpm}; }
    net::NetworkCommand operator()(in::SendYrpLeaderPacket& c) const {
        return SendYrpLeaderPacket{c.live_deck, c.position, std::move(c.project_name)};
    }
    net::NetworkCommand operator()(in::SendWaveformData& c) const {
        return SendWaveformData{std::move(c.hash), std::move(c.host), c.port};
    }
};

}  // namespace

net::NetworkCommand to_network_command(deck::NetworkCommand command) { return std::visit(Convert{}, command); }

std::thread start_network_forwarder(core::Receiver<deck::NetworkCommand> from, core::Sender<net::NetworkCommand> to) {
    return std::thread([from = std::move(from), to = std::move(to)]() mutable {
        log::set_thread_name("deck-net");
        while (auto c = from.recv()) {
            if (!to.send(to_network_command(std::move(*c)))) break;
        }
    });
}

}  // namespace nv::app
