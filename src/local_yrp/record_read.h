#pragma once
// Copying one record out of the region under its sequence lock.
#include <cstdint>
#include <optional>
#include <vector>

namespace nv::local_yrp {

class YrpRegion;

struct RecordCopy {
    std::uint64_t sequence = 0;  // even, non-zero
    std::uint8_t kind = 0;
    std::vector<std::uint8_t> payload;
};

inline constexpr int kReadAttempts = 128;

// Nothing when the record was never written or no consistent copy came out of 128 attempts.
// `record` points at the record header (8-byte aligned, 8208 bytes readable).
std::optional<RecordCopy> read_record_at(std::uint8_t* record);
// The caller keeps `index` below the region's record count.
std::optional<RecordCopy> read_record(const YrpRegion& region, std::size_t index);

}  // namespace nv::local_yrp
