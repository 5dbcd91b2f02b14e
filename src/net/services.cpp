#include "net/services.h"

#include "async/stop.h"
#include "core/log.h"

namespace nv::net {

namespace {

using boost::asio::awaitable;

// Everything is taken by value: a coroutine lambda's captures may be gone before it ends.
awaitable<async::ServiceResult> run_stub(std::string name, std::string described, std::stop_token stop) {
    log::info(log::kNetworking, "{} (not available in this build): asked to start with {}", name, described);
    co_await async::wait_for_stop(std::move(stop));
    log::info(log::kNetworking, "{} (not available in this build): asked to stop", name);
    co_return async::ServiceResult{};
}

template <typename Args>
async::ServiceBody<Args> stub_service(std::string name, std::function<std::string(const Args&)> describe_args) {
    return [name, describe_args](Args args, std::stop_token stop) {
        return run_stub(name, describe_args(args), std::move(stop));
    };
}

}  // namespace

Services stub_services() {
    Services s;
    s.yrp_listener = stub_service<msg::cmd::StartYrpListener>("YRP listener", [](const msg::cmd::StartYrpListener& a) {
        return fmt::format("{}:{} multicast {} mode {}", log::escape_control(a.listen_ip), a.port, a.multicast, a.mode);
    });
    s.osc_listener = stub_service<msg::cmd::StartOscListener>("OSC listener", [](const msg::cmd::StartOscListener& a) {
        return fmt::format("{}:{}", log::escape_control(a.listen_address), a.port);
    });
    s.artnet_listener =
        stub_service<msg::cmd::StartArtnetListener>("Art-Net listener", [](const msg::cmd::StartArtnetListener& a) {
            return fmt::format("{} subnet {} universe {} channel {}", log::escape_control(a.listen_address), a.subnet,
                               a.universe, a.channel);
        });
    s.sacn_listener =
        stub_service<msg::cmd::StartSacnListener>("sACN listener", [](const msg::cmd::StartSacnListener& a) {
            return fmt::format("{} universe {} channel {}", log::escape_control(a.listen_address), a.universe,
                               a.channel);
        });
    s.tcnet_master = stub_service<async::TcnetArgs>("TCNet master", [](const async::TcnetArgs& a) {
        return fmt::format("bind {}", log::escape_control(a.bind_address));
    });
    s.web_server = stub_service<async::WebServerArgs>(
        "Web server", [](const async::WebServerArgs& a) { return fmt::format("port {}", a.port); });
    s.relay_client = stub_service<async::RelayArgs>("Ambrel client",
                                                    [](const async::RelayArgs&) { return std::string("a room code"); });
    s.sacn_sender = [](async::AsyncReceiver<msg::SacnCommand> rx) -> awaitable<void> {
        while (auto c = co_await rx.recv())
            log::info(log::kNetworking, "sACN sender (not available in this build): asked to carry out command {}",
                      c->index());
    };
    s.artnet_output = [](msg::NetworkCommand c, async::UdpSocketRef) -> awaitable<void> {
        log::info(log::kNetworking, "Art-Net output (not available in this build): asked to handle command {}",
                  c.index());
        co_return;
    };
    s.send_waveform_packet = [](msg::cmd::SendWaveformData a, std::vector<std::uint8_t> data,
                                async::UdpSocketRef) -> awaitable<void> {
        log::info(log::kNetworking, "Waveform sender (not available in this build): asked to send {} bytes to {}:{}",
                  data.size(), log::escape_control(a.host), a.port);
        co_return;
    };
    s.send_yrp_leader_packet = [](msg::cmd::SendYrpLeaderPacket a, async::UdpSocketRef) -> awaitable<void> {
        log::info(log::kNetworking, "YRP leader sender (not available in this build): asked to send live deck {}",
                  a.live_deck);
        co_return;
    };
    s.start_link = []() -> awaitable<std::expected<std::shared_ptr<async::LinkPeer>, std::string>> {
        log::info(log::kNetworking, "Link (not available in this build): asked to start");
        co_return std::unexpected(std::string("Link is not available in this build"));
    };
    s.load_or_create_room_code = [](bool regenerate) {
        log::info(log::kNetworking, "Room code store (not available in this build): asked for a code (regenerate={})",
                  regenerate);
        return std::string();
    };
    s.lookup_public_site = []() -> awaitable<void> {
        log::info(log::kNetworking, "Public-site lookup (not available in this build): asked to run");
        co_return;
    };
    s.submit_feedback = [](async::FeedbackRecord) -> awaitable<void> {
        log::info(log::kNetworking, "Feedback (not available in this build): asked to submit a record");
        co_return;
    };
    s.flush_saved_feedback = []() -> awaitable<void> {
        log::info(log::kNetworking, "Feedback (not available in this build): asked to flush saved records");
        co_return;
    };
    s.launch_screen_share = []() -> awaitable<void> {
        log::info(log::kNetworking, "Remote support (not available in this build): asked to launch");
        co_return;
    };
    // Nothing to send: look again in a second.
    s.timecode_tick = [](std::chrono::steady_clock::time_point now, std::vector<msg::NetworkCommand>&) {
        return now + std::chrono::seconds(1);
    };
    return s;
}

Services with_stubs(Services s) {
    Services d = stub_services();
    auto fill = [](auto& target, auto& fallback) {
        if (!target) target = std::move(fallback);
    };
    fill(s.yrp_listener, d.yrp_listener);
    fill(s.osc_listener, d.osc_listener);
    fill(s.artnet_listener, d.artnet_listener);
    fill(s.sacn_listener, d.sacn_listener);
    fill(s.tcnet_master, d.tcnet_master);
    fill(s.web_server, d.web_server);
    fill(s.relay_client, d.relay_client);
    fill(s.sacn_sender, d.sacn_sender);
    fill(s.artnet_output, d.artnet_output);
    fill(s.send_waveform_packet, d.send_waveform_packet);
    fill(s.send_yrp_leader_packet, d.send_yrp_leader_packet);
    fill(s.start_link, d.start_link);
    fill(s.load_or_create_room_code, d.load_or_create_room_code);
    fill(s.lookup_public_site, d.lookup_public_site);
    fill(s.submit_feedback, d.submit_feedback);
    fill(s.flush_saved_feedback, d.flush_saved_feedback);
    fill(s.launch_screen_share, d.launch_screen_share);
    fill(s.timecode_tick, d.timecode_tick);
    return s;
}

}  // namespace nv::net
