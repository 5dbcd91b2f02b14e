#pragma once
// A receive task that only counts what arrives on its socket until its lease ends; the place
// the discovery receive loop takes once message handling exists.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/discovery/messenger.h"

namespace nv::link {

struct DatagramTally {
    std::atomic<std::uint64_t> count{0};
    std::atomic<int> running{0};  // receive tasks alive

    void record(const ReceivedDatagram& d);
    std::vector<ReceivedDatagram> datagrams() const;  // the first 4096

private:
    mutable std::mutex mutex_;
    std::vector<ReceivedDatagram> datagrams_;
};

boost::asio::awaitable<void> count_datagrams(ReceiveTaskArgs args, std::shared_ptr<DatagramTally> tally);
ReceiveStarter counting_receiver(std::shared_ptr<DatagramTally> tally);

}  // namespace nv::link
