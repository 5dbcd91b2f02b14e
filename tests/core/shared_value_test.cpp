// Guarded, Snapshot and Seqlock under real contention; run under TSan too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/guarded.h"
#include "core/seqlock.h"
#include "core/snapshot.h"

using nv::core::Guarded;
using nv::core::Seqlock;
using nv::core::Snapshot;

TEST(Guarded, EditsFromManyThreadsAreNotLost) {
    Guarded<std::vector<int>> list;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 1000; ++i) {
                    if (i % 2)
                        list.with([&](std::vector<int>& v) { v.push_back(i); });
                    else
                        list.lock()->push_back(i);
                    list.read([](const std::vector<int>& v) { return v.size(); });
                }
            });
    }
    EXPECT_EQ(list.read([](const std::vector<int>& v) { return v.size(); }), 4000u);
    EXPECT_EQ(list.snapshot().size(), 4000u);
}

TEST(Snapshot, ReadersAlwaysSeeAWholeValueThatOutlivesLaterStores) {
    // Each stored vector holds n copies of n.
    Snapshot<std::vector<int>> snap;
    std::atomic<bool> done = false;
    std::jthread writer([&] {
        for (int n = 1; n <= 2000; ++n) {
            if (n % 2)
                snap.store(std::vector<int>(static_cast<std::size_t>(n), n));
            else
                snap.store(std::make_shared<const std::vector<int>>(static_cast<std::size_t>(n), n));
        }
        done = true;
    });
    std::vector<std::jthread> readers;
    std::atomic<int> bad = 0;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            std::shared_ptr<const std::vector<int>> held = snap.load();
            while (!done) {
                auto now = snap.load();
                for (int x : *now)
                    if (x != static_cast<int>(now->size())) ++bad;
                // The value loaded earlier is untouched by the stores since.
                for (int x : *held)
                    if (x != static_cast<int>(held->size())) ++bad;
                held = std::move(now);
            }
        });
    writer.join();
    readers.clear();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(snap.load()->size(), 2000u);
}

namespace {

// Not a multiple of 8 bytes, so the last word is partly padding.
struct Record {
    std::uint64_t n;
    std::uint64_t twice;
    std::uint32_t thrice;
    std::uint16_t low;
};

Record make_record(std::uint64_t n) {
    return {n, 2 * n, static_cast<std::uint32_t>(3 * n), static_cast<std::uint16_t>(n)};
}

}  // namespace

TEST(Seqlock, ReadersNeverSeeATornOrOlderRecord) {
    Seqlock<Record> lock(make_record(0));
    constexpr std::uint64_t last = 200000;
    std::atomic<int> torn = 0;
    std::atomic<int> backwards = 0;
    std::vector<std::jthread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            std::uint64_t seen = 0;
            while (seen < last) {
                // Both reads: the one attempt (empty while a store runs) and the retrying one.
                const auto tried = lock.try_load();
                const Record got = tried ? *tried : lock.load();
                const Record want = make_record(got.n);
                if (got.twice != want.twice || got.thrice != want.thrice || got.low != want.low) ++torn;
                if (got.n < seen) ++backwards;
                seen = got.n;
            }
        });
    for (std::uint64_t n = 1; n <= last; ++n) lock.store(make_record(n));
    readers.clear();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(lock.load().n, last);
    ASSERT_TRUE(lock.try_load());  // no store in progress: the one attempt succeeds
    EXPECT_EQ(lock.try_load()->n, last);
}
