#pragma once
// Reads of memory that another process changes at the same time. The region is read through its
// descriptor, so a sender that truncates or shrinks it makes a read fail instead of faulting;
// memory laid out the same way (tests) is read with atomic word loads, free of data races under
// the C++ memory model. Either way the seqlock checks around a copy decide whether it is used.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/shared_memory.h"

namespace nv::local_yrp::shared {

static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

class Source {
public:
    Source() = default;  // reads nothing
    explicit Source(platform::SharedReader object, std::size_t offset = 0) : object_(object), offset_(offset) {}
    // 8-byte aligned memory, readable up to the next multiple of 8 past every byte read.
    explicit Source(std::uint8_t* memory) : memory_(memory) {}

    bool present() const { return memory_ != nullptr || object_.has_value(); }
    Source at(std::size_t offset) const {
        Source s = *this;
        if (s.memory_) s.memory_ += offset;
        s.offset_ += offset;
        return s;
    }

    // False when the bytes are not there (the sender shrank the region).
    bool read(std::size_t offset, void* out, std::size_t length) const {
        if (length == 0) return present();
        if (object_) return object_->read(offset_ + offset, out, length);
        if (!memory_) return false;
        // Whole aligned words with relaxed loads; the caller's fences order them.
        auto* to = static_cast<std::uint8_t*>(out);
        const std::size_t first = offset / 8 * 8;
        for (std::size_t w = first; w < offset + length; w += 8) {
            const std::uint64_t v = std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(memory_ + w))
                                        .load(std::memory_order_relaxed);
            std::uint8_t bytes[8];
            std::memcpy(bytes, &v, 8);
            const std::size_t from = std::max(w, offset);
            const std::size_t to_end = std::min(w + 8, offset + length);
            std::memcpy(to + (from - offset), bytes + (from - w), to_end - from);
        }
        return true;
    }

    template <typename T>
    std::optional<T> load(std::size_t offset) const {
        T v{};
        if (!read(offset, &v, sizeof v)) return std::nullopt;
        return v;
    }

private:
    std::optional<platform::SharedReader> object_;
    std::uint8_t* memory_ = nullptr;
    std::size_t offset_ = 0;
};

}  // namespace nv::local_yrp::shared
