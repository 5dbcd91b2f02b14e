#pragma once
// One record shared between a single writer and readers that must never block or allocate
// (the audio callback): the writer bumps a sequence number around each store, readers copy
// the record and retry when the number was odd or moved. Every shared word is read and
// written atomically, so a torn copy is discarded rather than being a data race.
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

namespace nv::core {

template <typename T>
class Seqlock {
    static_assert(std::is_trivially_copyable_v<T>, "Seqlock copies T as raw bytes");
    static constexpr std::size_t word_count = (sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    using Words = std::array<std::uint64_t, word_count>;
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

public:
    Seqlock() : Seqlock(T{}) {}
    explicit Seqlock(const T& value) { write_words(to_words(value)); }

    Seqlock(const Seqlock&) = delete;
    Seqlock& operator=(const Seqlock&) = delete;

    // Only one thread may store.
    void store(const T& value) {
        const Words words = to_words(value);
        const std::uint64_t seq = seq_.load(std::memory_order_relaxed);
        seq_.store(seq + 1, std::memory_order_relaxed);
        // Release stores keep the odd sequence number ahead of every word written after it.
        write_words(words);
        seq_.store(seq + 2, std::memory_order_release);
    }

    // One attempt, for readers that must never wait (the audio callback): empty while a store is
    // in progress. Spinning there could wait on a writer that the reader itself keeps off its CPU.
    std::optional<T> try_load() const {
        const std::uint64_t before = seq_.load(std::memory_order_acquire);
        if (before & 1) return std::nullopt;
        Words words;
        for (std::size_t i = 0; i < word_count; ++i) words[i] = words_[i].load(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) != before) return std::nullopt;
        return from_words(words);
    }

    // Retries until it gets a consistent copy.
    T load() const {
        for (;;)
            if (auto value = try_load()) return *value;
    }

private:
    static Words to_words(const T& value) {
        Words words{};
        std::memcpy(words.data(), &value, sizeof(T));
        return words;
    }

    static T from_words(const Words& words) {
        std::array<std::byte, sizeof(T)> bytes;
        std::memcpy(bytes.data(), words.data(), sizeof(T));
        return std::bit_cast<T>(bytes);
    }

    void write_words(const Words& words) {
        for (std::size_t i = 0; i < word_count; ++i) words_[i].store(words[i], std::memory_order_release);
    }

    std::atomic<std::uint64_t> seq_{0};
    std::array<std::atomic<std::uint64_t>, word_count> words_{};
};

}  // namespace nv::core
