#pragma once
// Internal: the state owned by the network thread's main task and its command handlers.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <vector>

#include "async/task.h"
#include "net/network_thread.h"
#include "net/timing_outputs.h"
#include "platform/udp.h"

namespace nv::net {

using boost::asio::ip::udp;

// Runs `f` on the blocking pool and resumes the caller on its own executor with the result.
// Not a coroutine itself: g++ 12 destroys a lambda temporary twice inside a co_await expression.
template <typename F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(boost::asio::thread_pool& pool, F f) {
    using R = std::invoke_result_t<F>;
    return boost::asio::co_spawn(
        pool.get_executor(), [f = std::move(f)]() mutable -> boost::asio::awaitable<R> { co_return f(); },
        boost::asio::use_awaitable);
}

// A running service and the stop source of its run; every run gets a fresh one, so a stop
// meant for one run never ends the next.
struct ServiceSlot {
    async::TaskHandle task;
    std::stop_source stop;
    bool running() const { return task.valid(); }
};

// Where a send of the configured OSC output reports how it went: the OscOutput fault, written only
// while the output is still set as it was when the send began, so a late report never covers a
// newer target's.
struct OscOutputReport {
    std::shared_ptr<NetworkShared> shared;
    std::shared_ptr<const std::atomic<std::uint64_t>> settings;  // moves on at every change
    std::uint64_t sent_under = 0;
    // An empty text clears.
    void operator()(std::string fault) const {
        if (settings->load() == sent_under) shared->faults.set(Service::OscOutput, std::move(fault));
    }
};

// Every "$BPM" in the template replaced by the tempo with two decimals.
std::string ma3_command_line(const std::string& command_template, double bpm);

// Lives on the services runtime (the web server, the relay, the control inputs and everything else
// outside input can keep busy); the timing services run on the timing runtime's executor.
class NetworkState {
public:
    NetworkState(boost::asio::any_io_executor ex, boost::asio::any_io_executor timing_ex,
                 std::shared_ptr<TimingOutputs> timing, std::shared_ptr<TimingCommands> timing_commands,
                 boost::asio::thread_pool& pool, std::shared_ptr<NetworkShared> shared, Services& services,
                 NetworkOptions& options, async::UdpSocketRef send_socket, core::Sender<msg::SacnCommand> sacn);
    // Asks every service still running to stop.
    ~NetworkState();
    NetworkState(const NetworkState&) = delete;
    NetworkState& operator=(const NetworkState&) = delete;

    boost::asio::awaitable<void> dispatch(msg::NetworkCommand command);
    bool leaving() const { return leaving_; }

private:
    using Aw = boost::asio::awaitable<void>;
    // Service registry.
    Aw on(msg::cmd::StartYrpListener& c);
    Aw on(msg::cmd::StartOscListener& c);
    Aw on(msg::cmd::StartArtnetListener& c);
    Aw on(msg::cmd::StartSacnListener& c);
    Aw on(msg::cmd::StopYrpListener&);
    Aw on(msg::cmd::StopOscListener&);
    Aw on(msg::cmd::StopArtnetListener&);
    Aw on(msg::cmd::StopSacnListener&);
    Aw on(msg::cmd::StartTcnet& c);
    Aw on(msg::cmd::StopTcnet&);
    Aw on(msg::cmd::StartWebServer& c);
    Aw on(msg::cmd::StopWebServer&);
    Aw on(msg::cmd::StartAmbrel& c);
    Aw on(msg::cmd::StopAmbrel&);
    Aw on(msg::cmd::EnableLink&);
    Aw on(msg::cmd::DisableLink&);
    Aw on(msg::cmd::SetLinkTempo& c);
    Aw on(msg::cmd::StopAllTasks&);
    Aw on(msg::cmd::SendWaveformData& c);
    Aw on(msg::cmd::SendYrpLeaderPacket& c);
    Aw on(msg::cmd::SubmitFeedback& c);
    Aw on(msg::cmd::FlushSavedFeedback&);
    Aw on(msg::cmd::LaunchScreenShare&);
    Aw on(msg::cmd::SendSacn& c);
    Aw on(msg::cmd::SendArtnetTimecode& c);
    Aw on(msg::cmd::SendArtnetDmx& c);
    Aw on(msg::cmd::SetArtnetBindAddress& c);
    Aw on(msg::cmd::SetArtnetEnabled& c);
    // Publishing.
    Aw on(msg::cmd::PublishTimecode& c);
    Aw on(msg::cmd::PublishCue& c);
    Aw on(msg::cmd::PublishChat& c);
    Aw on(msg::cmd::PublishDeck& c);
    Aw on(msg::cmd::PublishMode& c);
    Aw on(msg::cmd::SetAmbrelMode& c);
    Aw on(msg::cmd::SetAmbrelRole& c);
    Aw on(msg::cmd::SetLiveTrackInfo& c);
    Aw on(msg::cmd::SetDeckTitles& c);
    Aw on(msg::cmd::PublishTrack& c);
    // UDP, OSC and grandMA3 output.
    Aw on(msg::cmd::SendUdp& c);
    Aw on(msg::cmd::SendOsc& c);
    Aw on(msg::cmd::SendOscTo& c);
    Aw on(msg::cmd::SendMa3Bpm& c);
    Aw on(msg::cmd::SetOscTarget& c);
    Aw on(msg::cmd::SetMa3Command& c);
    Aw on(msg::cmd::SetMa3Target& c);
    Aw on(msg::cmd::SetMa3BaseAddress& c);
    Aw on(msg::cmd::SetMa3Enabled& c);
    // One datagram to `to` from a task of its own, on the send socket of `to`'s family; `destination`
    // names the target in the failure line.
    // `report`, when given, learns the failure, or an empty text when the datagram went out.
    void send_datagram(std::vector<std::uint8_t> bytes, const udp::endpoint& to, const char* kind,
                       std::string destination, std::optional<OscOutputReport> report = std::nullopt);
    // The same to `host`:`port` read as a numeric socket address; a text that does not read is logged.
    void send_to_host(const std::string& host, std::uint16_t port, std::vector<std::uint8_t> bytes, const char* kind);
    // The configured OSC target as a socket address; when there is none or it does not read, the
    // error line, and while OSC is on the reason goes to the OscOutput fault as well.
    std::expected<udp::endpoint, std::string> check_osc_target();

    // Runs the listener on `ex`.
    template <typename Args>
    Aw start_listener(boost::asio::any_io_executor ex, ServiceSlot& slot, std::atomic<bool>& flag,
                      const async::ServiceBody<Args>& body, Args args, const char* label, Service service);
    // Requests the stop and waits for the end.
    Aw stop_service(ServiceSlot& slot);
    // Queued for the timing runtime, in order; returns at once.
    Aw on_timing(msg::NetworkCommand c);
    // Returns once what was queued on the timing runtime before has run: a service started there
    // is running when the next command is handled, as one started here is.
    Aw reach_timing();
    void send_to_web(const msg::WebEvent& e);
    void offer_to_relay(const msg::WebEvent& e);
    void publish_everywhere(const msg::WebEvent& e);  // web viewers and relay alike
    std::shared_ptr<std::atomic<bool>> flag_ref(std::atomic<bool>& flag) { return {shared_, &flag}; }

    boost::asio::any_io_executor ex_;
    boost::asio::any_io_executor timing_ex_;
    std::shared_ptr<TimingOutputs> timing_;
    std::shared_ptr<TimingCommands> timing_commands_;
    boost::asio::thread_pool& pool_;
    std::shared_ptr<NetworkShared> shared_;
    Services& services_;
    NetworkOptions& options_;
    async::UdpSocketRef send_socket_;
    async::UdpSocketRef send_socket_v6_;  // opened at the first IPv6 target
    core::Sender<msg::SacnCommand> sacn_;

    ServiceSlot yrp_, osc_, artnet_, sacn_listener_;
    ServiceSlot tcnet_, web_, relay_;
    std::shared_ptr<async::LinkPeer> link_;
    bool leaving_ = false;

    // Publishing.
    std::optional<core::Sender<msg::WebEvent>> web_events_;
    std::optional<core::Sender<msg::WebEvent>> relay_events_;
    async::SharedByte webviewer_mode_ = std::make_shared<std::atomic<std::uint8_t>>(0);
    async::SharedByte ambrel_mode_ = std::make_shared<std::atomic<std::uint8_t>>(0);
    async::SharedByte ambrel_role_ = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::shared_ptr<async::LevelsCell> on_air_levels_ = std::make_shared<async::LevelsCell>();
    std::shared_ptr<async::TitlesCell> deck_titles_ = std::make_shared<async::TitlesCell>();

    // OSC and grandMA3 output.
    std::optional<std::string> osc_target_host_;
    std::uint16_t osc_target_port_ = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> osc_output_settings_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<std::string> ma3_command_template_;
    std::optional<std::string> ma3_base_address_;
    std::optional<udp::endpoint> ma3_target_;
    bool ma3_enabled_ = false;
};

}  // namespace nv::net
