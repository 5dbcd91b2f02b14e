#include "link/discovery/receive_stand_in.h"

#include <boost/asio/use_awaitable.hpp>

#include "core/log.h"
#include "link/race.h"

namespace nv::link {

namespace asio = boost::asio;

void DatagramTally::record(const ReceivedDatagram& d) {
    {
        std::lock_guard lock(mutex_);
        if (datagrams_.size() < 4096) datagrams_.push_back(d);
    }
    ++count;
}

std::vector<ReceivedDatagram> DatagramTally::datagrams() const {
    std::lock_guard lock(mutex_);
    return datagrams_;
}

namespace {
asio::awaitable<void> wait_readable(std::shared_ptr<IngressSocket> s) {
    co_await s->socket->async_wait(asio::ip::udp::socket::wait_read, asio::use_awaitable);
}
}  // namespace

asio::awaitable<void> count_datagrams(ReceiveTaskArgs args, std::shared_ptr<DatagramTally> tally) {
    struct Running {
        DatagramTally& tally;
        explicit Running(DatagramTally& t) : tally(t) { ++tally.running; }
        ~Running() { --tally.running; }
    } running(*tally);
    DatagramBuffer buffer{};
    for (;;) {
        if (args.lease && args.lease->invalidated) co_return;
        auto lease_end = wait_for_lease_invalidation(args.lease);
        auto readable = wait_readable(args.ingress);
        auto racing = race(std::move(lease_end), std::move(readable));
        if (co_await std::move(racing) == 0) co_return;
        for (;;) {
            auto d = recv_msg(*args.ingress, buffer);
            if (d) {
                tally->record(*d);
                continue;
            }
            if (!would_block(d.error()))
                log::warn(kMessengerLog, "discovery socket receive failed: {}", d.error().text);
            break;
        }
    }
}

ReceiveStarter counting_receiver(std::shared_ptr<DatagramTally> tally) {
    return [tally](ReceiveTaskArgs args) { return count_datagrams(std::move(args), tally); };
}

}  // namespace nv::link
