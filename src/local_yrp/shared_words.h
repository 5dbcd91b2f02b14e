#pragma once
// Reads and writes of memory that another process changes at the same time. Every access goes
// through std::atomic_ref so the copies are free of data races under the C++ memory model; the
// seqlock checks around them decide whether a copy is used.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nv::local_yrp::shared {

static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);

template <typename T>
inline T load(std::uint8_t* base, std::size_t offset, std::memory_order order = std::memory_order_relaxed) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(base + offset)).load(order);
}

// Copies `length` bytes starting at an 8-byte aligned address with relaxed 64-bit loads. The
// source must stay readable up to the next multiple of 8 (true for every payload area here).
inline std::vector<std::uint8_t> copy_words(std::uint8_t* src, std::size_t length) {
    std::vector<std::uint8_t> out;
    if (length == 0) return out;
    out.resize((length + 7) / 8 * 8);
    auto* words = reinterpret_cast<std::uint64_t*>(src);
    for (std::size_t w = 0; w < out.size() / 8; ++w) {
        std::uint64_t v = std::atomic_ref<std::uint64_t>(words[w]).load(std::memory_order_relaxed);
        std::memcpy(out.data() + w * 8, &v, 8);
    }
    out.resize(length);
    return out;
}

}  // namespace nv::local_yrp::shared
