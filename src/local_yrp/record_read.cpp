#include "local_yrp/record_read.h"

#include <algorithm>
#include <atomic>

#include "local_yrp/region.h"
#include "local_yrp/shared_words.h"

namespace nv::local_yrp {

namespace {
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
}  // namespace

std::optional<RecordCopy> read_record_at(std::uint8_t* record) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const auto s1 = shared::load<std::uint64_t>(record, 0, std::memory_order_acquire);
        if (s1 == 0) return std::nullopt;
        if (s1 & 1) {
            spin_pause();
            continue;
        }
        const auto kind = shared::load<std::uint8_t>(record, 8);
        const std::size_t length = std::min<std::size_t>(shared::load<std::uint32_t>(record, 12), kPayloadCapacity);
        auto payload = shared::copy_words(record + kRecordHeaderSize, length);
        // Keeps the copy's loads before the second sequence load.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (shared::load<std::uint64_t>(record, 0) == s1) return RecordCopy{s1, kind, std::move(payload)};
    }
    return std::nullopt;
}

std::optional<RecordCopy> read_record(const YrpRegion& region, std::size_t index) {
    return read_record_at(region.record(index));
}

}  // namespace nv::local_yrp
