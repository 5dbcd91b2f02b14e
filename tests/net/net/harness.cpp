#include "net/net/harness.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>

#include "async/stop.h"

namespace nv::net::test {

namespace {

using boost::asio::awaitable;

awaitable<async::ServiceResult> fake_run(std::shared_ptr<Recorder> r, std::string name, std::stop_token stop) {
    r->started(name);
    struct Ended {
        std::shared_ptr<Recorder> r;
        std::string name;
        ~Ended() { r->ended(name); }
    } ended{r, name};
    co_await async::wait_for_stop(std::move(stop));
    r->add("stop " + name);
    co_return async::ServiceResult{};
}

template <typename Args>
async::ServiceBody<Args> fake(std::shared_ptr<Recorder> r, std::string name,
                              std::function<void(Recorder&, Args&)> keep = {}) {
    return [r, name, keep](Args args, std::stop_token stop) {
        if (keep) {
            std::lock_guard lock(r->mutex);
            keep(*r, args);
        }
        return fake_run(r, name, std::move(stop));
    };
}

awaitable<void> record_job(std::shared_ptr<Recorder> r, std::string event) {
    r->add(std::move(event));
    co_return;
}

}  // namespace

Services recording_services(std::shared_ptr<Recorder> r) {
    Services s;
    s.yrp_listener = fake<msg::cmd::StartYrpListener>(r, "yrp");
    s.osc_listener = fake<msg::cmd::StartOscListener>(r, "osc");
    s.artnet_listener = fake<msg::cmd::StartArtnetListener>(r, "artnet");
    s.sacn_listener = fake<msg::cmd::StartSacnListener>(r, "sacn");
    s.tcnet_master = fake<async::TcnetArgs>(r, "tcnet");
    s.web_server = fake<async::WebServerArgs>(r, "web", [](Recorder& rec, async::WebServerArgs& a) {
        rec.web_events = a.events;
        rec.webviewer_mode = a.webviewer_mode;
    });
    s.relay_client = fake<async::RelayArgs>(r, "relay", [](Recorder& rec, async::RelayArgs& a) {
        rec.relay_events = a.events;
        rec.deck_titles = a.deck_titles;
        rec.on_air_levels = a.on_air_levels;
        rec.room_code = a.room_code;
    });
    s.load_or_create_room_code = [](bool regenerate) { return regenerate ? std::string("NEW") : std::string("OLD"); };
    s.launch_screen_share = [r]() { return record_job(r, "launch"); };
    s.send_waveform_packet = [r](msg::cmd::SendWaveformData a, std::vector<std::uint8_t> data, async::UdpSocketRef) {
        return record_job(r, "waveform " + a.hash + " " + std::to_string(data.size()) + " to " + a.host + ":" +
                                 std::to_string(a.port));
    };
    s.send_yrp_leader_packet = [r](msg::cmd::SendYrpLeaderPacket a, async::UdpSocketRef) {
        return record_job(r, "leader " + std::to_string(a.live_deck));
    };
    return s;
}

namespace {
// The timing runtime takes its commands in order and answers none: a flush ends with this one, and
// has waited for the timing side too once it is recorded.
constexpr std::uint16_t kTimingFlushUniverse = 0xFFFF;

awaitable<void> count_flush(std::shared_ptr<std::atomic<int>> flushes, std::shared_ptr<Recorder> r) {
    flushes->fetch_add(1);
    r->notify();
    co_return;
}
}  // namespace

Harness::Harness(NetworkOptions options, const Customize& customize) {
    Services s = with_stubs(recording_services(recorder));
    if (customize) customize(s, recorder);
    s.artnet_output = [r = recorder, flushes = timing_flushes_, output = s.artnet_output](msg::NetworkCommand c,
                                                                                          async::UdpSocketRef socket) {
        if (const auto* dmx = std::get_if<msg::cmd::SendArtnetDmx>(&c); dmx && dmx->universe == kTimingFlushUniverse)
            return count_flush(flushes, r);
        return output(std::move(c), std::move(socket));
    };
    handle = start_network_thread(std::move(s), std::move(options));
}

Harness::~Harness() {
    handle.commands = core::Sender<msg::NetworkCommand>();
    handle.thread->join();
}

void Harness::flush() {
    send(msg::cmd::LaunchScreenShare{});
    send(msg::cmd::SendArtnetDmx{kTimingFlushUniverse, 1, 0});
    const auto want = static_cast<std::size_t>(++flushes_);
    ASSERT_TRUE(recorder->wait_for(
        [&] { return recorder->count("launch") >= want && timing_flushes_->load() >= static_cast<int>(want); }));
}

namespace {
std::vector<msg::WebEvent> take_all(Recorder& r, async::AsyncReceiver<msg::WebEvent> Recorder::*which) {
    std::lock_guard lock(r.mutex);
    std::vector<msg::WebEvent> out;
    while (auto e = (r.*which).try_recv()) out.push_back(std::move(*e));
    return out;
}
}  // namespace

std::vector<msg::WebEvent> Harness::take_web_events() { return take_all(*recorder, &Recorder::web_events); }
std::vector<msg::WebEvent> Harness::take_relay_events() { return take_all(*recorder, &Recorder::relay_events); }

UdpSink::UdpSink(const char* address) {
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (std::strchr(address, ':')) {
        auto& a = reinterpret_cast<sockaddr_in6&>(storage);
        a.sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &a.sin6_addr);
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(storage);
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        len = sizeof a;
    }
    fd_ = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), len);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &len);
    port_ = ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                                                : reinterpret_cast<sockaddr_in&>(storage).sin_port);
}

std::vector<std::uint8_t> UdpSink::receive(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
    std::vector<std::uint8_t> buf(65536);
    auto n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

}  // namespace nv::net::test
