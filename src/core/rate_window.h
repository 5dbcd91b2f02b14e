#pragma once
// Admission counts for input anyone can send at will: at most `per_key` items from each key and
// `total` from all keys together in each one-second window, and at most `max_keys` keys tracked
// in a window (a flood from ever new keys is refused, not remembered).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

namespace nv::core {

template <typename Key>
class RateWindow {
public:
    RateWindow(std::uint32_t per_key, std::uint32_t total = std::numeric_limits<std::uint32_t>::max(),
               std::size_t max_keys = 1024)
        : per_key_(per_key), total_(total), max_keys_(max_keys) {}

    std::uint32_t per_key() const { return per_key_; }

    // True when the item is taken; counts it.
    bool admit(const Key& key, std::chrono::steady_clock::time_point now) {
        if (!start_ || now < *start_ || now - *start_ >= std::chrono::seconds(1)) {
            start_ = now;
            counts_.clear();
            taken_ = 0;
        }
        if (taken_ >= total_) return false;
        auto it = counts_.find(key);
        if (it == counts_.end()) {
            if (counts_.size() >= max_keys_) return false;
            it = counts_.emplace(key, 0).first;
        }
        if (it->second >= per_key_) return false;
        ++it->second;
        ++taken_;
        return true;
    }

private:
    const std::uint32_t per_key_, total_;
    const std::size_t max_keys_;
    std::optional<std::chrono::steady_clock::time_point> start_;
    std::map<Key, std::uint32_t> counts_;
    std::uint32_t taken_ = 0;
};

}  // namespace nv::core
