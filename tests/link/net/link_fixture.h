#pragma once
// A "Link IO" context with a messenger and counting receive tasks, for network tests.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <memory>
#include <optional>
#include <thread>

#include "core/log.h"
#include "link/discovery/membership.h"
#include "link/discovery/receive_stand_in.h"
#include "link/discovery/scan_task.h"
#include "link_harness.h"

namespace nv::link::test {

struct LinkNet : ::testing::Test {
    std::optional<IoContext> context;
    std::shared_ptr<Messenger> messenger;
    std::unique_ptr<TaskSet> tasks;
    std::shared_ptr<DatagramTally> tally = std::make_shared<DatagramTally>();
    nv::log::ScopedCapture capture;

    void SetUp() override {
        nv::log::set_tempo_sync_level(nv::log::Level::Debug);
        auto created = create_io_context();
        ASSERT_TRUE(created) << created.error().text;
        context.emplace(std::move(*created));
    }
    void TearDown() override {
        // Everything made on "Link IO" goes there too.
        on_link_io(*context, [&] {
            tasks.reset();
            messenger.reset();
        });
        context.reset();
        nv::log::set_tempo_sync_level(nv::log::Level::Warn);
    }

    template <typename F>
    auto io(F fn) {
        return on_link_io(*context, fn);
    }
    boost::asio::any_io_executor ex() const { return context->runtime().executor; }

    // create_messenger on "Link IO"; fails the test when it fails.
    void create(MessengerOptions options = {}) {
        auto made = io([&] { return create_messenger(ex(), std::move(options)); });
        ASSERT_TRUE(made) << made.error().text;
        messenger = std::make_shared<Messenger>(std::move(*made));
    }
    ReceiveContext receive_context() const { return messenger->receive_context(counting_receiver(tally)); }

    // What the discovery start-up does: a receive task on the discovery socket and on every registration.
    void start_receivers() {
        io([&] {
            tasks = std::make_unique<TaskSet>(ex());
            tasks->spawn(count_datagrams({messenger->discovery_socket, nullptr}, tally));
            for (auto& r : snapshot_registrations(*messenger->socket_map))
                tasks->spawn(count_datagrams({r.ingress, r.lease}, tally));
        });
    }
    // Starts the interface scan task.
    void start_scan_task(ScanTaskOptions options = {}, ReceiveStarter starter = {}) {
        io([&] {
            tasks = std::make_unique<TaskSet>(ex());
            auto receivers = starter ? messenger->receive_context(std::move(starter)) : receive_context();
            tasks->spawn(
                interface_scan_task(context->runtime(), messenger->discovery_socket, receivers, std::move(options)));
        });
    }
    // Waits until the kernel has had nothing to report for a while (carrier changes come late).
    static void settle() {
        auto monitor = TopologyMonitor::start();
        if (!monitor) return;
        for (int i = 0; i < 10; ++i) {
            const auto seen = (*monitor)->generation();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if ((*monitor)->generation() == seen) return;
        }
    }
    std::vector<IngressRegistration> registrations() {
        return io([&] { return snapshot_registrations(*messenger->socket_map); });
    }
    bool registered(std::uint32_t address) {
        for (const auto& r : registrations())
            if (r.interface.addr == address) return true;
        return false;
    }
    std::size_t count(nv::log::Level level, std::string_view text) const {
        std::size_t n = 0;
        for (const auto& e : capture.events()) n += e.level == level && e.message == text;
        return n;
    }
};

}  // namespace nv::link::test
