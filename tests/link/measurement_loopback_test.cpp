// A measurement against the responder over 127.0.0.1: the offset it finds is the responder's
// intercept, and a responder of another session gives no result.
#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>

#include "link/session/measurement.h"
#include "link/session/responder.h"
#include "link_io.h"

namespace {

using namespace nv::link;
using namespace nv::link::test;
namespace asio = boost::asio;

struct Loopback : ::testing::Test {
    std::optional<IoContext> context;
    std::shared_ptr<asio::ip::udp::socket> socket;
    std::shared_ptr<SessionClockCell> cell = std::make_shared<SessionClockCell>();
    SessionId theirs{{7, 7, 7, 7, 7, 7, 7, 7}};
    Micros intercept{-123'456'789};

    void SetUp() override {
        auto made = create_io_context();
        ASSERT_TRUE(made);
        context.emplace(std::move(*made));
        cell->write({theirs, GhostXForm{intercept}});
        on_link_io(*context, [&] {
            socket = std::make_shared<asio::ip::udp::socket>(context->runtime().executor);
            socket->open(asio::ip::udp::v4());
            socket->bind({asio::ip::address_v4::loopback(), 0});
            asio::co_spawn(context->runtime().executor, run_responder(socket, Responder{cell, {}, {}}), asio::detached);
        });
    }
    void TearDown() override {
        on_link_io(*context, [&] {
            socket->close();
            socket.reset();
        });
        context.reset();
    }
    Endpoint4 endpoint() const { return Endpoint4{0x7F000001, socket->local_endpoint().port()}; }
};

TEST_F(Loopback, TheOffsetIsTheResponderIntercept) {
    const auto offset = await_on(*context, measure_peer(endpoint(), theirs, HostClock{}));
    ASSERT_TRUE(offset);
    EXPECT_NEAR(static_cast<double>(offset->count()), static_cast<double>(intercept.count()), 1000.0);
}

TEST_F(Loopback, PongsOfAnotherSessionAreDropped) {
    const auto offset = await_on(*context, measure_peer(endpoint(), SessionId{{1, 1, 1, 1, 1, 1, 1, 1}}, HostClock{}));
    EXPECT_FALSE(offset);
}

}  // namespace
