#pragma once
// The diagnostics tests' fixtures: a network-like runtime that runs the service entries, and an
// active crash-report scope with empty site and position records.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "core/crash_scope.h"
#include "diag/diag_services.h"
#include "diag/geo.h"
#include "diag/site_info.h"

namespace nv::test {

// Runs the service entries on a thread of its own, as the network thread does; the entries go
// before the runtime, as there.
struct TestRuntime {
    boost::asio::io_context io;
    diag::DiagServices services;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(io);
    std::thread thread;

    void start() {
        thread = std::thread([this] { io.run(); });
    }
    void spawn(boost::asio::awaitable<void> task) { boost::asio::co_spawn(io, std::move(task), boost::asio::detached); }
    ~TestRuntime() {
        guard.reset();
        io.stop();
        if (thread.joinable()) thread.join();
        services = {};
    }
};

// Empty site and position records and an active crash-report scope for each test.
class ActiveScope : public ::testing::Test {
protected:
    void SetUp() override {
        clear();
        core::crash_scope::set_active(true);
    }
    void TearDown() override {
        core::crash_scope::set_active(false);
        clear();
    }
    static void clear() {
        diag::reset_site_for_tests();
        diag::reset_location_for_tests();
        core::crash_scope::clear_thread_tags();
    }
};

}  // namespace nv::test
