// The public-site lookup against a trace page served over HTTPS on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <thread>

#include "../diag_harness.h"
#include "core/crash_scope.h"
#include "core/log.h"
#include "diag/diag_services.h"
#include "diag/site_info.h"
#include "https_test_server.h"
#include "testsupport/eventually.h"

namespace nv::diag {
namespace {

class SiteLookup : public test::ActiveScope {};

TEST_F(SiteLookup, LookupAgainstTheTracePage) {
    test::HttpsTestServer server;
    ASSERT_TRUE(server.ok());
    server.set("trace.txt", "fl=1\nh=x\nip=192.0.2.7\nts=1\nloc=DE\ncolo=FRA\n");
    DiagConfig config;
    config.trace_url = server.url();
    config.ca_file = server.ca_file();
    config.lookup_pause = std::chrono::milliseconds(100);
    log::ScopedCapture capture;
    core::crash_scope::Tags network_tags;
    {
        test::TestRuntime runtime;
        runtime.services = make_diag_services(config);
        runtime.start();
        runtime.spawn(runtime.services.lookup_public_site());
        ASSERT_TRUE(test::eventually([] { return stored_site().has_value(); }, std::chrono::seconds(10)));
        // Two more passes on the same page.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        boost::asio::post(runtime.io, [&] { network_tags = core::crash_scope::thread_tags(); });
        ASSERT_TRUE(test::eventually([&] { return !network_tags.empty(); }));
    }
    EXPECT_EQ(stored_site(), (SiteInfo{"192.0.2.7", "DE", "FRA"}));
    int infos = 0;
    for (const auto& e : capture.events())
        if (e.level >= log::Level::Info) {
            ++infos;
            EXPECT_EQ(e.message, "Public IP 192.0.2.7 (DE via FRA)");
        }
    EXPECT_EQ(infos, 1);
    EXPECT_EQ(network_tags,
              (core::crash_scope::Tags{{"public_ip", "192.0.2.7"}, {"site_colo", "FRA"}, {"site_country", "DE"}}));
    // The tags belong to the network thread's scope, not to this one.
    EXPECT_TRUE(core::crash_scope::thread_tags().empty());
}

TEST_F(SiteLookup, ServerDownSilentOrUnconfiguredLogsNothing) {
    test::HttpsTestServer server;
    ASSERT_TRUE(server.ok());
    server.set("trace.silent", "1");
    const std::string addresses[] = {"https://127.0.0.1:1", server.url(), ""};
    for (const auto& address : addresses) {
        DiagConfig config;
        config.trace_url = address;
        config.ca_file = server.ca_file();
        config.trace_timeout_seconds = 1;
        log::ScopedCapture capture;
        {
            test::TestRuntime runtime;
            runtime.services = make_diag_services(config);
            runtime.start();
            runtime.spawn(runtime.services.lookup_public_site());
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        EXPECT_TRUE(capture.events().empty()) << address;
        EXPECT_FALSE(stored_site()) << address;
    }
}

}  // namespace
}  // namespace nv::diag
