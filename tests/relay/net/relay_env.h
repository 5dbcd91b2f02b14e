#pragma once
// A relay world inside the test's namespaces: a throw-away CA that the system trust store holds
// (a bundle bind-mounted over the system one), a hosts file naming the room hosts, and node
// addresses on lo, so the real resolver and certificate verifier run.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/msgpack_writer.h"
#include "relay/node_list.h"
#include "testsupport/netns.h"
#include "testsupport/temp_dir.h"
#include "tools/relay/test_relay.h"

namespace nv::test {

inline constexpr const char* kRelayDomain = "relay.test";
inline constexpr const char* kRoomHost = "12345678.relay.test";

struct RelayEnv {
    TempDir dir;
    std::string ca, cert, key;

    // hosts: "address name" lines; trust_test_ca false leaves the bundle without the test CA.
    // `certificate_name` is the name the node certificate covers.
    std::string setup(const std::vector<std::string>& hosts, const std::vector<std::string>& lo_addresses,
                      bool trust_test_ca = true, const std::string& certificate_name = kRoomHost) {
        const std::string d = dir.path().string();
        if (auto err = make_test_pki(d, certificate_name); !err.empty()) return err;
        ca = d + "/ca.pem";
        cert = d + "/node.pem";
        key = d + "/node.key";
        {
            std::ofstream bundle(d + "/bundle.crt");
            if (trust_test_ca) bundle << std::ifstream(ca).rdbuf();
        }
        {
            std::ofstream h(d + "/hosts");
            h << "127.0.0.1 localhost\n";
            for (const auto& line : hosts) h << line << "\n";
        }
        for (const auto& a : lo_addresses)
            if (run_command("ip addr replace " + a + "/32 dev lo") != 0) return "could not add " + a;
        return enter_mount_namespace(
            {{d + "/bundle.crt", "/etc/ssl/certs/ca-certificates.crt"}, {d + "/hosts", "/etc/hosts"}});
    }

    TestRelayConfig node(const std::string& address) const {
        TestRelayConfig c;
        c.address = address;
        c.cert_file = cert;
        c.key_file = key;
        return c;
    }
};

// The relay's node list datagram: 0x01 and a "nodes" envelope.
inline std::vector<std::uint8_t> node_list_datagram(const relay::NodeList& nodes) {
    core::msgpack::Writer inner;
    inner.map_header(1);
    inner.str("nodes");
    inner.array_header(static_cast<std::uint32_t>(nodes.size()));
    for (const auto& n : nodes) {
        inner.array_header(4);
        inner.str(n.id);
        inner.str(n.ipv4);
        inner.str(n.az);
        inner.boolean(n.self);
    }
    core::msgpack::Writer env;
    env.map_header(2);
    env.str("Type");
    env.str("nodes");
    env.str("Data");
    env.bin(inner.bytes());
    auto out = env.take();
    out.insert(out.begin(), 0x01);
    return out;
}

// Node a (10.77.0.1) answers for the room; node b (10.77.0.2) is the other node of its list.
inline const relay::NodeList kTwoNodes{{"node-a", "10.77.0.1", "zone-1", true},
                                       {"node-b", "10.77.0.2", "zone-2", false}};

// Runs `body` on `io` until it ends or `limit` passes; the result, if it ended.
template <typename T>
std::optional<T> run_until_done(boost::asio::io_context& io, boost::asio::awaitable<T> body,
                                std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    std::optional<T> out;
    bool done = false;
    boost::asio::co_spawn(io, std::move(body), [&](std::exception_ptr e, T value) {
        done = true;
        if (!e) out = std::move(value);
    });
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < end) io.run_one_for(std::chrono::milliseconds(10));
    return out;
}

}  // namespace nv::test
