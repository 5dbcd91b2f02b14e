#pragma once
// Shared by the relay benches: main() in a private network namespace with the relay world (the
// test CA trusted, the room host named, node addresses on lo), and the process's memory figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "relay/net/relay_env.h"

namespace nv::bench {

inline test::RelayEnv* g_relay_env = nullptr;

// A "Vm...:" field of /proc/self/status, in KiB.
inline long status_kib(const char* field) {
    std::ifstream f("/proc/self/status");
    const std::size_t n = std::strlen(field);
    for (std::string line; std::getline(f, line);)
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
    return 0;
}

// The room host resolves to the first address.
inline int relay_bench_main(int argc, char** argv, const std::vector<std::string>& node_addresses) {
    if (auto err = test::enter_fresh_netns(); !err.empty()) {
        std::fprintf(stderr, "network namespace: %s\n", err.c_str());
        return 1;
    }
    test::RelayEnv env;
    if (auto err = env.setup({node_addresses.at(0) + " " + test::kRoomHost}, node_addresses); !err.empty()) {
        std::fprintf(stderr, "relay world: %s\n", err.c_str());
        return 1;
    }
    g_relay_env = &env;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_relay_env = nullptr;
    return 0;
}

}  // namespace nv::bench
