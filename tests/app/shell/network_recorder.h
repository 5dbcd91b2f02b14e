#pragma once
// A network handle whose commands stay in a channel for the test to read.
#include <memory>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "net/network_handle.h"

namespace nv::app::test {

struct NetworkRecorder {
    core::Receiver<msg::NetworkCommand> rx;
    net::NetworkHandle handle;
    NetworkRecorder() {
        auto [tx, r] = core::make_channel<msg::NetworkCommand>();
        rx = std::move(r);
        handle.shared = std::make_shared<net::NetworkShared>();
        handle.commands = std::move(tx);
    }
    std::vector<msg::NetworkCommand> take() {
        std::vector<msg::NetworkCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
};

}  // namespace nv::app::test
