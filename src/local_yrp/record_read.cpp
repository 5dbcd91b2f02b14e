#include "local_yrp/record_read.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "local_yrp/region.h"
#include "local_yrp/shared_words.h"

namespace nv::local_yrp {

namespace {
// Read along with the record header: every record this small costs one read for its contents.
constexpr std::size_t kPayloadPrefix = 1016;

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The loads of one attempt happen in order: the first sequence, then the record, then the
// second sequence (acquire fences between them, whether the bytes come from the region's
// descriptor or from memory).
std::optional<RecordCopy> read_record_from(const shared::Source& record) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const auto s1 = record.load<std::uint64_t>(0);
        if (!s1) return std::nullopt;  // the region shrank
        std::atomic_thread_fence(std::memory_order_acquire);
        if (*s1 == 0) return std::nullopt;
        if (*s1 & 1) {
            spin_pause();
            continue;
        }
        // Kind and length come in one read with the start of the payload, which is all of it for
        // most records; a torn length is caught by the second sequence check.
        std::uint8_t first[8 + kPayloadPrefix];
        if (!record.read(8, first, sizeof first)) return std::nullopt;
        const std::uint8_t kind = first[0];
        std::uint32_t length_field = 0;
        std::memcpy(&length_field, first + 4, 4);
        const std::size_t length = std::min<std::size_t>(length_field, kPayloadCapacity);
        const std::size_t head = std::min(length, kPayloadPrefix);
        std::vector<std::uint8_t> payload(first + 8, first + 8 + head);
        if (length > head) {
            payload.resize(length);
            if (!record.read(kRecordHeaderSize + head, payload.data() + head, length - head)) return std::nullopt;
        }
        // Keeps the copy's loads before the second sequence load.
        std::atomic_thread_fence(std::memory_order_acquire);
        const auto s2 = record.load<std::uint64_t>(0);
        if (!s2) return std::nullopt;
        if (*s2 == *s1) return RecordCopy{*s1, kind, std::move(payload)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<RecordCopy> read_record_at(std::uint8_t* record) { return read_record_from(shared::Source(record)); }

std::optional<RecordCopy> read_record(const YrpRegion& region, std::size_t index) {
    return read_record_from(region.bytes().at(record_offset(index)));
}

}  // namespace nv::local_yrp
