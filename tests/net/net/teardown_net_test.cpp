// The thread's end after mixed traffic: every socket a service keeps is gone before the
// runtime it was made on (the sanitizer build aborts on the use-after-free otherwise).
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/net/harness.h"
#include "platform/udp.h"

namespace nv::net::test {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

// Lives as long as the runtime it is registered with.
class RuntimeProbe : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;
    explicit RuntimeProbe(asio::execution_context& ctx) : service(ctx) {}
    ~RuntimeProbe() override { gone->store(true); }
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);

private:
    void shutdown() override {}
};

// Keeps an interface socket between commands, as the Art-Net output does.
class SocketKeepingOutput {
public:
    SocketKeepingOutput(std::shared_ptr<Recorder> r, std::uint16_t sink_port) : r_(std::move(r)), port_(sink_port) {}
    ~SocketKeepingOutput() {
        if (socket_) r_->add(runtime_gone_->load() ? "socket outlived its runtime" : "socket released in time");
    }

    asio::awaitable<void> handle(msg::NetworkCommand c, async::UdpSocketRef general) {
        auto ex = co_await asio::this_coro::executor;
        const udp::endpoint sink(asio::ip::make_address_v4("127.0.0.1"), port_);
        if (std::holds_alternative<msg::cmd::SetArtnetBindAddress>(c)) {
            auto bound = platform::bind_udp(ex, "127.0.0.1", 0);
            if (!bound) co_return;
            socket_ = std::make_shared<udp::socket>(std::move(*bound));
            runtime_gone_ = asio::use_service<RuntimeProbe>(asio::query(ex, asio::execution::context)).gone;
        } else if (std::holds_alternative<msg::cmd::SendArtnetTimecode>(c)) {
            std::vector<std::uint8_t> bytes{1};
            (void)co_await (socket_ ? socket_ : general)
                ->async_send_to(asio::buffer(bytes), sink, asio::as_tuple(asio::use_awaitable));
        } else if (auto* d = std::get_if<msg::cmd::SendArtnetDmx>(&c)) {
            asio::co_spawn(ex, send_detached({2, d->value}, socket_ ? socket_ : general, sink), asio::detached);
        }
    }

private:
    static asio::awaitable<void> send_detached(std::vector<std::uint8_t> bytes, async::UdpSocketRef s,
                                               udp::endpoint to) {
        (void)co_await s->async_send_to(asio::buffer(bytes), to, asio::as_tuple(asio::use_awaitable));
    }

    std::shared_ptr<Recorder> r_;
    std::uint16_t port_;
    async::UdpSocketRef socket_;
    std::shared_ptr<std::atomic<bool>> runtime_gone_;
};

TEST(Teardown, SocketsKeptByServicesCloseBeforeTheRuntimeAfterMixedTraffic) {
    UdpSink sink;
    auto h = std::make_unique<Harness>(NetworkOptions{}, [&](Services& s, const std::shared_ptr<Recorder>& r) {
        auto output = std::make_shared<SocketKeepingOutput>(r, sink.port());
        s.artnet_output = [output](msg::NetworkCommand c, async::UdpSocketRef general) {
            return output->handle(std::move(c), std::move(general));
        };
    });
    auto recorder = h->recorder;
    h->send(msg::cmd::StartOscListener{"127.0.0.1", 9000});
    h->send(msg::cmd::SetOscTarget{"127.0.0.1", sink.port()});
    h->send(msg::cmd::SendArtnetDmx{0, 1, 200});  // through the send socket
    EXPECT_EQ(sink.receive(), (std::vector<std::uint8_t>{2, 200}));
    h->send(msg::cmd::SetArtnetBindAddress{"127.0.0.1"});
    h->send(msg::cmd::SendArtnetTimecode{1, 2, 3, 4, 3});
    EXPECT_EQ(sink.receive(), (std::vector<std::uint8_t>{1}));
    h->send(msg::cmd::SendOsc{msg::OscMessage{"/x", {std::int32_t{1}}}});
    EXPECT_FALSE(sink.receive().empty());
    h->send(msg::cmd::StartArtnetListener{"", 0, 1, 0});
    h->send(msg::cmd::StopOscListener{});
    h->send(msg::cmd::SendUdp{"127.0.0.1", sink.port(), std::nullopt, {9}});
    EXPECT_EQ(sink.receive(), (std::vector<std::uint8_t>{9}));
    // Sends still in flight when the thread ends.
    for (std::uint8_t v = 0; v < 20; ++v) h->send(msg::cmd::SendArtnetDmx{0, v, v});
    h.reset();
    EXPECT_EQ(recorder->events().back(), "socket released in time");
    EXPECT_EQ(recorder->running("artnet"), 0);
}

}  // namespace
}  // namespace nv::net::test
