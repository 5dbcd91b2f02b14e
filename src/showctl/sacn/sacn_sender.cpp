#include "showctl/sacn/sacn_sender.h"

#include <openssl/rand.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "core/log.h"
#include "platform/interfaces.h"
#include "platform/udp.h"

namespace nv::showctl::sacn {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {
constexpr std::string_view kLog = "NembraViewer3::sacn";
}

SacnSenderState::SacnSenderState(Cid cid, std::string name) : cid_(cid), source_name_(std::move(name)) {}

std::uint32_t SacnSenderState::destination_of(std::uint16_t universe) const {
    auto it = destinations_.find(universe);
    return it != destinations_.end() ? it->second : multicast_group(universe);
}

Outgoing SacnSenderState::packet(std::uint16_t universe, Universe& state, std::uint8_t options) const {
    ++state.sequence;  // wraps from 255 to 0
    return Outgoing{destination_of(universe), universe,
                    build_data_packet(cid_, source_name_, universe, state.sequence, options, state.slots)};
}

void SacnSenderState::apply(const msg::SacnCommand& command, std::vector<Outgoing>& out) {
    if (auto* c = std::get_if<msg::sacn::SetChannels>(&command)) {
        auto& u = universes_[c->universe];
        if (c->first_channel > kSlots) return;
        std::size_t slot = std::max<std::size_t>(c->first_channel, 1);
        for (auto value : c->values) {
            if (slot > kSlots) break;
            if (u.slots[slot - 1] != value) {
                u.slots[slot - 1] = value;
                u.changed = true;
            }
            ++slot;
        }
    } else if (auto* c = std::get_if<msg::sacn::SetDestination>(&command)) {
        auto it = destinations_.find(c->universe);
        const std::optional<std::uint32_t> before =
            it != destinations_.end() ? std::optional(it->second) : std::nullopt;
        if (before == c->destination) return;
        if (c->destination)
            destinations_[c->universe] = *c->destination;
        else
            destinations_.erase(c->universe);
        if (auto u = universes_.find(c->universe); u != universes_.end()) u->second.changed = true;
    } else if (auto* c = std::get_if<msg::sacn::StopUniverse>(&command)) {
        auto it = universes_.find(c->universe);
        if (it == universes_.end()) return;
        Universe state = it->second;
        universes_.erase(it);
        for (int i = 0; i < 3; ++i) out.push_back(packet(c->universe, state, kStreamTerminated));
    } else if (auto* c = std::get_if<msg::sacn::SetInterface>(&command)) {
        if (interface_ == c->interface) return;
        interface_ = c->interface;
        interface_changed_ = true;
    }
}

void SacnSenderState::pass(SteadyTime now, std::vector<Outgoing>& out) {
    for (auto& [universe, u] : universes_) {
        bool due = !u.last_sent;
        if (!due) {
            const auto since = now - *u.last_sent;
            due = u.changed ? since >= kMinInterval : since >= kRefresh;
        }
        if (!due) continue;
        out.push_back(packet(universe, u, 0));
        u.changed = false;
        u.last_sent = now;
    }
}

Cid random_cid() {
    Cid cid{};
    if (RAND_bytes(cid.data(), static_cast<int>(cid.size())) != 1)
        throw std::runtime_error("no secure random source for the sACN CID");
    return cid;
}

std::string source_name() { return std::string("Nembra Viewer ") + NV_PROGRAM_VERSION; }

namespace {

std::string interface_text(const std::optional<std::uint32_t>& i) {
    return i ? "Some(" + platform::ipv4_to_text(*i) + ")" : std::string("None");
}

std::optional<udp::socket> open_socket(const asio::any_io_executor& ex, const std::optional<std::uint32_t>& interface) {
    // Receivers on this machine, our own sACN input included, see the packets too.
    auto opened =
        platform::open_udp(ex, {.multicast_interface = interface, .multicast_ttl = 16, .multicast_loop = true});
    boost::system::error_code ec;
    if (opened)
        opened->non_blocking(true, ec);
    else
        ec = opened.error().code;
    if (ec) {
        log::error(kLog, "sACN: couldn't open a socket (interface {}): {}", interface_text(interface), ec.message());
        return std::nullopt;
    }
    return std::move(*opened);
}

void send_all(const asio::any_io_executor& ex, SacnSenderState& state, std::optional<udp::socket>& socket,
              std::vector<Outgoing>& out) {
    if (state.take_interface_change()) socket.reset();
    for (const auto& o : out) {
        if (!socket) socket = open_socket(ex, state.interface());
        if (!socket) continue;
        const udp::endpoint to(asio::ip::address_v4(o.destination), kPort);
        boost::system::error_code ec;
        socket->send_to(asio::buffer(o.packet), to, 0, ec);  // non-blocking: a full buffer is a failure
        if (ec) log::debug(kLog, "sACN: send to {}:{} failed: {}", to.address().to_string(), to.port(), ec.message());
    }
    out.clear();
}

}  // namespace

namespace {

// What the command reader and the ticker share; both run on the same single-threaded runtime.
struct Sender {
    explicit Sender(const asio::any_io_executor& ex)
        : ex(ex), state(random_cid(), source_name()), tick(ex), idle(ex, asio::steady_timer::time_point::max()) {}
    asio::any_io_executor ex;
    SacnSenderState state;
    std::optional<udp::socket> socket;
    std::vector<Outgoing> out;
    asio::steady_timer tick;
    asio::steady_timer idle;  // the ticker parks here while no universe exists
    bool ended = false;
};

// Reads commands without ever being cancelled, so no command is lost. Commands already
// waiting are taken together; one send pass follows them.
asio::awaitable<void> read_commands(async::AsyncReceiver<msg::SacnCommand>& commands, Sender& s) {
    for (;;) {
        auto command = co_await commands.recv();
        if (!command) break;
        // A stop's termination packets leave at once, before any later command of the batch.
        s.state.apply(*command, s.out);
        send_all(s.ex, s.state, s.socket, s.out);
        while (auto more = commands.try_recv()) {
            s.state.apply(*more, s.out);
            send_all(s.ex, s.state, s.socket, s.out);
        }
        s.state.pass(std::chrono::steady_clock::now(), s.out);
        send_all(s.ex, s.state, s.socket, s.out);
        if (s.state.has_universes()) s.idle.cancel();
    }
    s.ended = true;
    s.idle.cancel();
    s.tick.cancel();
}

asio::awaitable<void> run_ticks(Sender& s) {
    auto next = std::chrono::steady_clock::now() + kTick;
    while (!s.ended) {
        if (!s.state.has_universes()) {
            s.idle.expires_at(asio::steady_timer::time_point::max());
            (void)co_await s.idle.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        s.tick.expires_at(next);
        (void)co_await s.tick.async_wait(asio::as_tuple(asio::use_awaitable));
        if (s.ended) break;
        // A late tick is not made up: the next one is a full period later.
        const auto now = std::chrono::steady_clock::now();
        next += kTick;
        if (next <= now) next = now + kTick;
        s.state.pass(now, s.out);
        send_all(s.ex, s.state, s.socket, s.out);
    }
}

}  // namespace

asio::awaitable<void> sacn_sender_task(async::AsyncReceiver<msg::SacnCommand> commands) {
    using namespace asio::experimental::awaitable_operators;
    Sender s(co_await asio::this_coro::executor);
    // Each awaitable is made on its own line: g++ 12 mis-handles temporaries in co_await.
    auto reader = read_commands(commands, s);
    auto ticker = run_ticks(s);
    co_await (std::move(reader) && std::move(ticker));
}

}  // namespace nv::showctl::sacn
