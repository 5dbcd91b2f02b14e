// GCC 12 misreads the coroutine frame's sized delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The one upload permit: handed on in the order it was asked for, and never lost to a task
// whose connection closed while it waited.
#include "relay/upload_permit.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <string>

#include "relay/quic_engine.h"

namespace nv::relay {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A connection with no transport: only its closed state matters here.
ConnectionRef bare_connection(asio::io_context& io) {
    return std::make_shared<QuicConnection>(
        std::make_shared<QuicConnection::Impl>(io.get_executor(), [](std::span<const std::uint8_t>) {}));
}

struct Taker {
    std::optional<UploadPermit::Held> held;
    bool refused = false;
};

void take(asio::io_context& io, UploadPermit& permit, ConnectionRef c, Taker& out) {
    asio::co_spawn(
        io,
        [&permit, c, &out]() -> asio::awaitable<void> {
            auto h = co_await permit.acquire(*c);
            if (h)
                out.held.emplace(std::move(h));
            else
                out.refused = true;
        },
        asio::detached);
}

void settle(asio::io_context& io) {
    for (int i = 0; i < 20; ++i) {
        io.restart();  // it stops whenever it runs out of work
        io.run_for(5ms);
    }
}

TEST(UploadPermit, GoesToTheWaitersInTurnAndSkipsOnesWhoseConnectionClosed) {
    asio::io_context io;
    UploadPermit permit;
    auto a = bare_connection(io), b = bare_connection(io), c = bare_connection(io), d = bare_connection(io);
    Taker ta, tb, tc, td;
    take(io, permit, a, ta);
    settle(io);
    take(io, permit, b, tb);
    settle(io);
    take(io, permit, c, tc);
    settle(io);
    take(io, permit, d, td);
    settle(io);
    ASSERT_TRUE(ta.held);
    EXPECT_FALSE(tb.held || tc.held || td.held);

    // c gives up waiting; b, then d, get the permit as it comes back.
    c->engine()->mark_closed("gone");
    settle(io);
    EXPECT_TRUE(tc.refused);
    ta.held.reset();
    settle(io);
    ASSERT_TRUE(tb.held);
    EXPECT_FALSE(td.held);
    tb.held.reset();
    settle(io);
    ASSERT_TRUE(td.held);

    // Given back with nobody waiting, the next one takes it at once.
    td.held.reset();
    Taker te;
    take(io, permit, bare_connection(io), te);
    settle(io);
    EXPECT_TRUE(te.held);
}

TEST(UploadPermit, APermitGrantedToAClosingWaiterIsPassedOn) {
    asio::io_context io;
    UploadPermit permit;
    auto a = bare_connection(io), b = bare_connection(io), c = bare_connection(io);
    Taker ta, tb, tc;
    take(io, permit, a, ta);
    settle(io);
    take(io, permit, b, tb);
    settle(io);
    take(io, permit, c, tc);
    settle(io);
    // The grant to b and b's close land in the same turn of the loop.
    ta.held.reset();
    b->engine()->mark_closed("gone");
    settle(io);
    // Whichever b saw first, the permit is not lost: it reaches c.
    EXPECT_TRUE(tb.held.has_value() != tb.refused);
    if (tb.held) {
        tb.held.reset();
        settle(io);
    }
    ASSERT_TRUE(tc.held);
}

}  // namespace
}  // namespace nv::relay
