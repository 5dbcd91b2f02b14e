#pragma once
// The diagnostics tests' fixtures: an HTTPS server on 127.0.0.1 with its own test CA
// (https_server.py), and a network-like runtime that runs the service entries.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/crash_scope.h"
#include "diag/geo.h"
#include "diag/site_info.h"
#include "net/services.h"
#include "platform/child_process.h"
#include "testsupport/temp_dir.h"

namespace nv::test {

class HttpsTestServer {
public:
    HttpsTestServer() {
        platform::ChildOptions options;
        options.program = "/usr/bin/python3";
        options.args = {std::string(std::getenv("NV_SOURCE_DIR")) + "/tests/diag/https_server.py", dir.path().string()};
        options.stdin_mode = platform::ChildStdio::Null;
        options.stderr_mode = platform::ChildStdio::Inherit;
        auto child = platform::ChildProcess::spawn(options);
        if (!child) return;
        process = std::move(*child);
        std::string line;
        std::byte b[1];
        while (true) {
            auto n = process.output().read_some(b);
            if (!n || *n == 0) break;
            const char c = static_cast<char>(b[0]);
            if (c == '\n') break;
            line += c;
        }
        port = std::atoi(line.c_str());
    }
    ~HttpsTestServer() {
        if (process.running()) process.kill_and_reap();
    }
    bool ok() const { return port > 0; }
    std::string url(const std::string& path = "") const { return "https://127.0.0.1:" + std::to_string(port) + path; }
    std::string ca_file() const { return (dir / "ca.pem").string(); }
    void set(const std::string& name, const std::string& content) const { write_file(dir / name, content); }
    std::string posts() const {
        std::error_code ec;
        return std::filesystem::exists(dir / "posts", ec) ? read_file(dir / "posts") : std::string();
    }

    TempDir dir;
    platform::ChildProcess process;
    int port = 0;
};

// Runs the service entries on a thread of its own, as the network thread does; the entries go
// before the runtime, as there.
struct TestRuntime {
    boost::asio::io_context io;
    net::Services services;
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
