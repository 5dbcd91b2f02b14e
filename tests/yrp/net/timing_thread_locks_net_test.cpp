// The real-time network thread shares no lock with an ordinary thread: while YRP datagrams flood
// its listener (the deck-events consumer taking them beside its channel and feeding the TCNet
// master, as deck processing does) and scripts' Art-Net sends come from the services thread, no
// mutex that the network thread locks is locked by any other thread. Every pthread mutex lock of this test program
// passes through the recorder below.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "../packets.h"
#include "async/ring_and_channel.h"
#include "net/network_thread.h"
#include "showctl/tcnet/master.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"
#include "yrp/services.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers bring their own pthread interceptors: the recorder stays out of those builds.
#define NV_RECORD_LOCKS 1
// glibc's own entry points, under their old names (kept for compatibility, so they stay exported).
extern "C" int nv_real_mutex_lock(pthread_mutex_t* m);
extern "C" int nv_real_mutex_trylock(pthread_mutex_t* m);
__asm__(".symver nv_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver nv_real_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");

namespace {

struct Locked {
    const void* mutex;
    bool network;
};
std::atomic<bool> recording{false};
std::atomic<pid_t> network_tid{0};
std::array<Locked, 1 << 20> locks;
std::atomic<std::size_t> lock_count{0};

void note(const void* m) {
    if (!recording.load(std::memory_order_relaxed)) return;
    thread_local const pid_t self = ::gettid();
    const auto i = lock_count.fetch_add(1, std::memory_order_relaxed);
    if (i < locks.size()) locks[i] = {m, self == network_tid.load(std::memory_order_relaxed)};
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    note(m);
    return nv_real_mutex_lock(m);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* m) {
    note(m);
    return nv_real_mutex_trylock(m);
}

#endif

namespace nv::yrp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint16_t kPort = 37690;

#ifdef NV_RECORD_LOCKS
pid_t thread_named(const std::string& name) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n == name) return static_cast<pid_t>(std::stol(task.path().filename().string()));
    }
    return 0;
}

void send_times(int fd, int count) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<test::Bytes> packets;
    for (std::uint8_t deck = 2; deck <= 6; ++deck)
        packets.push_back(test::with_kind(1, test::time_record(deck, std::nullopt, 5.0)));
    for (int i = 0; i < count; ++i) {
        const auto& p = packets[static_cast<std::size_t>(i) % packets.size()];
        (void)::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (i % 100 == 99) std::this_thread::sleep_for(1ms);  // what the socket's buffer holds
    }
}
#endif

TEST(TimingThread, NoMutexItLocksDuringAYrpFloodTcnetAndScriptSendsIsLockedByAnotherThread) {
#ifndef NV_RECORD_LOCKS
    GTEST_SKIP() << "the sanitizers' own pthread interceptors leave no room for the lock recorder";
#else
    nv::test::TempDir config;
    auto ring = std::make_shared<YrpEventRing>(kYrpEventRingCapacity);
    auto [events_tx, events_rx] = core::make_channel<msg::YrpEvent>();
    YrpServiceOptions options;
    options.config_dir = [dir = config.path()] { return std::optional(dir); };
    options.ring = ring;
    auto yrp = make_yrp_services(std::move(events_tx), options);
    net::Services services;
    services.yrp_listener = std::move(yrp.listener);
    std::atomic<int> dmx{0};
    services.artnet_output = [&dmx](msg::NetworkCommand c, async::UdpSocketRef) -> boost::asio::awaitable<void> {
        if (std::holds_alternative<msg::cmd::SendArtnetDmx>(c)) dmx.fetch_add(1);
        co_return;
    };
    auto tcnet = std::make_shared<showctl::tcnet::TcnetFeed>(1024);
    services.tcnet_master = [tcnet](async::TcnetArgs args, std::stop_token stop) {
        return showctl::tcnet::run_tcnet_master(
            {.bind_address = args.bind_address, .updates = tcnet, .stop = std::move(stop), .shared = {}});
    };
    auto handle = net::start_network_thread(std::move(services));
    ASSERT_TRUE(handle.commands.send(msg::cmd::StartTcnet{"127.0.0.1"}));
    ASSERT_TRUE(nv::test::eventually([&] { return handle.shared->tcnet_running.load(); }));

    // The deck-events consumer, as the processing thread takes its inputs and passes deck state on
    // to the TCNet master.
    std::atomic<int> taken{0}, to_tcnet{0};
    std::stop_source stop_consumer;
    std::thread consumer([&, rx = std::move(events_rx)]() mutable {
        async::RingAndChannel<msg::YrpEvent> inputs(ring, std::move(rx));
        msg::TcnetUpdate time = msg::tcnet_update::Time{2, 0.0, 300.0, 128.0, 1.0, 1, true};
        const msg::TcnetUpdate track = msg::tcnet_update::Track{2, "Artist", "Title"};
        const auto take = [&](msg::YrpEvent) {
            const int n = taken.fetch_add(1);
            std::get<msg::tcnet_update::Time>(time).position = n * 0.01;
            if (tcnet->push(time)) to_tcnet.fetch_add(1);
            if (n % 100 == 0 && tcnet->push(track)) to_tcnet.fetch_add(1);
        };
        while (inputs.receive(take, stop_consumer.get_token())) {
        }
    });

    ASSERT_TRUE(handle.commands.send(msg::cmd::StartYrpListener{"127.0.0.1", kPort, false, 0}));
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(nv::test::eventually([&] {
        send_times(fd, 5);
        return taken.load() > 0;
    }));
    network_tid = thread_named("network");
    ASSERT_NE(network_tid.load(), 0);

    constexpr int kDatagrams = 20000, kSends = 5000;
    const int taken_before = taken.load();
    recording = true;
    std::thread script([&] {
        for (int i = 0; i < kSends; ++i) {
            while (!handle.script_commands.try_send(msg::cmd::SendArtnetDmx{0, 1, static_cast<std::uint8_t>(i)}))
                std::this_thread::sleep_for(100us);
            if (i % 50 == 49) std::this_thread::sleep_for(1ms);
        }
    });
    send_times(fd, kDatagrams);
    script.join();
    EXPECT_TRUE(nv::test::eventually([&] { return dmx.load() >= kSends; }));
    recording = false;
    const int flood_taken = taken.load() - taken_before;

    std::map<const void*, std::pair<int, int> > by_mutex;  // network thread's locks, others' locks
    const auto n = std::min(lock_count.load(), locks.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto& counts = by_mutex[locks[i].mutex];
        (locks[i].network ? counts.first : counts.second) += 1;
    }
    int network_locks = 0;
    for (const auto& [mutex, counts] : by_mutex) {
        network_locks += counts.first;
        EXPECT_FALSE(counts.first > 0 && counts.second > 0)
            << "mutex " << mutex << " locked " << counts.first << " times by the network thread and " << counts.second
            << " times by others";
    }
    EXPECT_GT(flood_taken, kDatagrams / 2) << "the flood did not reach the consumer";
    EXPECT_GT(to_tcnet.load(), 1024) << "the TCNet master did not take deck state";
    RecordProperty("network_thread_locks", network_locks);

    stop_consumer.request_stop();
    consumer.join();
    ::close(fd);
#endif
}

}  // namespace
}  // namespace nv::yrp
