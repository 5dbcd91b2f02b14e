#pragma once
// A stand-in for a local YRP sender, for tests and benchmarks only. It creates a region and its
// semaphore the way a sender publishes them and writes records with the sender's half of the
// sequence lock. Deliberately shares no code with the reader it exercises.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace nv::testtools {

class YrpShmSender {
public:
    struct Shape {
        std::uint32_t layout = 3;      // 1, 2 or 3: picks the object names and the record count
        std::uint32_t deck_slots = 4;  // written into the header as is
        // What goes into the header; defaults follow layout and deck_slots.
        std::uint32_t magic = 0x59525031;  // "YRP1"
        std::uint32_t version = 0;         // 0: the layout
        std::uint32_t ring_entries = 256;
        std::uint32_t ring_capacity = 1024;
        std::optional<std::size_t> size;  // none: exactly what the layout needs
        mode_t mode = 0600;
    };

    // `name` is the region name (letters and digits, so it needs no sanitising).
    YrpShmSender(std::string name, Shape shape) {
        lay_out(shape);
        if (shape.layout == 1) {
            shm_name_ = "/nbyrp_" + name;
            sem_name_ = "/nbyrps_" + name;
        } else {
            shm_name_ = "/nbyrp" + std::to_string(shape.layout) + "_" + name;
            sem_name_ = "/nbyrp" + std::to_string(shape.layout) + "s_" + name;
        }
        ::shm_unlink(shm_name_.c_str());
        const int fd = ::shm_open(shm_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("shm_open " + shm_name_ + ": " + std::strerror(errno));
        fd_ = fd;
        ::fchmod(fd, shape.mode);  // shm_open applies the umask
        resize_and_map();
        sem_unlink(sem_name_.c_str());
        sem_ = ::sem_open(sem_name_.c_str(), O_CREAT, 0600, 0u);
        write_header();
    }

    ~YrpShmSender() {
        if (mem_) ::munmap(mem_, size_);
        if (fd_ >= 0) ::close(fd_);
        if (sem_ != SEM_FAILED) ::sem_close(sem_);
        unlink();
    }
    YrpShmSender(const YrpShmSender&) = delete;
    YrpShmSender& operator=(const YrpShmSender&) = delete;

    void unlink() {
        ::shm_unlink(shm_name_.c_str());
        ::sem_unlink(sem_name_.c_str());
    }

    int fd() const { return fd_; }
    std::uint32_t per_deck() const { return per_deck_; }
    std::uint32_t record_count() const { return records_; }
    std::uint32_t attach_count() { return word32(16).load(); }

    // Record indices of deck slot d (from 0).
    std::uint32_t control() const { return 0; }
    std::uint32_t deck(std::uint32_t d) const { return 1 + per_deck_ * d; }
    std::uint32_t metadata(std::uint32_t d) const { return 2 + per_deck_ * d; }
    std::uint32_t waveform(std::uint32_t d) const { return 3 + per_deck_ * d; }
    std::uint32_t beatgrid(std::uint32_t d) const { return 4 + per_deck_ * d; }
    std::uint32_t cues(std::uint32_t d) const { return 5 + per_deck_ * d; }

    // Publishes one record: sequence made odd, payload written, sequence made even and new.
    void write(std::uint32_t index, std::span<const std::uint8_t> payload, std::uint8_t kind = 1) {
        const std::size_t at = 64 + 8208 * static_cast<std::size_t>(index);
        auto seq = word64(at);
        const std::uint64_t s = seq.load(std::memory_order_relaxed) & ~std::uint64_t{1};
        seq.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        byte(at + 8).store(kind, std::memory_order_relaxed);
        word32(at + 12).store(static_cast<std::uint32_t>(payload.size()), std::memory_order_relaxed);
        store_bytes(at + 16, payload.first(std::min<std::size_t>(payload.size(), 8192)));
        seq.store(s + 2, std::memory_order_release);
        ::sem_post(sem_);
    }

    // The record in the sender's own view (for checks that must see both sides in one mapping).
    std::uint8_t* record_address(std::uint32_t index) { return mem_ + 64 + 8208 * static_cast<std::size_t>(index); }

    // Raw access for the edge cases: a sequence left odd, a length field beyond the payload.
    void set_sequence(std::uint32_t index, std::uint64_t value) {
        word64(64 + 8208 * static_cast<std::size_t>(index)).store(value, std::memory_order_release);
    }
    std::uint64_t sequence(std::uint32_t index) {
        return word64(64 + 8208 * static_cast<std::size_t>(index)).load(std::memory_order_acquire);
    }
    void set_length(std::uint32_t index, std::uint32_t value) {
        word32(64 + 8208 * static_cast<std::size_t>(index) + 12).store(value, std::memory_order_relaxed);
    }

    // Appends one ring event (layout 3): entry sequence 2(n+1) once complete, then the head.
    void push_event(std::span<const std::uint8_t> payload, std::uint8_t kind = 4) {
        auto head = word64(ring_at_);
        const std::uint64_t n = head.load(std::memory_order_relaxed);
        const std::size_t entry = ring_at_ + 64 + 1040 * static_cast<std::size_t>(n % 256);
        word64(entry).store(2 * n + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        byte(entry + 8).store(kind, std::memory_order_relaxed);
        word32(entry + 12).store(static_cast<std::uint32_t>(payload.size()), std::memory_order_relaxed);
        store_bytes(entry + 16, payload.first(std::min<std::size_t>(payload.size(), 1024)));
        word64(entry).store(2 * (n + 1), std::memory_order_release);
        head.store(n + 1, std::memory_order_release);
        ::sem_post(sem_);
    }
    void set_head(std::uint64_t value) { word64(ring_at_).store(value, std::memory_order_release); }

    // A newer sender replaced this region.
    void retire() { put32(0, 0x44454144); }
    void post() { ::sem_post(sem_); }

    // Cuts the object to `bytes` under the readers' feet, as a sender re-opening it with O_TRUNC
    // does. Until reshape(), this sender touches nothing beyond `bytes`.
    void truncate(std::size_t bytes) {
        if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0)
            throw std::runtime_error("ftruncate: " + std::string(std::strerror(errno)));
        usable_ = std::min(usable_, bytes);
        ::sem_post(sem_);
    }

    // Resizes the object in place to the size of `shape` (no pass through size 0) and writes a
    // fresh header; records and ring start empty. The attach count stays, as a sender resizing
    // its region keeps it.
    void reshape(Shape shape) {
        if (mem_) ::munmap(mem_, size_);
        mem_ = nullptr;
        lay_out(shape);
        resize_and_map();
        // The attach count's word is never rewritten: a reader may release or attach meanwhile.
        for (std::size_t at = 0; at + 8 <= size_; at += 8)
            if (at != 16) word64(at).store(0, std::memory_order_relaxed);
        if (size_ >= 24) word32(20).store(0, std::memory_order_relaxed);
        write_header();
        ::sem_post(sem_);
    }

private:
    void lay_out(const Shape& shape) {
        shape_ = shape;
        const std::uint32_t slots = std::clamp<std::uint32_t>(shape.deck_slots, 1, 16);
        per_deck_ = shape.layout == 1 ? 4 : 5;
        records_ = 1 + per_deck_ * slots;
        ring_at_ = 64 + 8208 * records_;
        const std::size_t needed = ring_at_ + (shape.layout == 3 ? 64 + 256 * 1040 : 0);
        size_ = shape.size.value_or(needed);
    }

    void resize_and_map() {
        if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0)
            throw std::runtime_error("ftruncate: " + std::string(std::strerror(errno)));
        usable_ = size_;
        if (size_ > 0) {
            // Never map more than the object holds: the tail would fault.
            void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            if (p == MAP_FAILED) throw std::runtime_error("mmap: " + std::string(std::strerror(errno)));
            mem_ = static_cast<std::uint8_t*>(p);
        }
    }

    void write_header() {
        if (size_ >= 64) {
            put32(0, shape_.magic);
            put32(4, shape_.version ? shape_.version : shape_.layout);
            put32(8, shape_.deck_slots);
        }
        if (shape_.layout == 3 && size_ >= ring_at_ + 64) {
            put32(ring_at_ + 8, shape_.ring_entries);
            put32(ring_at_ + 12, shape_.ring_capacity);
        }
    }

    std::atomic_ref<std::uint64_t> word64(std::size_t at) {
        return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(mem_ + at));
    }
    std::atomic_ref<std::uint32_t> word32(std::size_t at) {
        return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(mem_ + at));
    }
    std::atomic_ref<std::uint8_t> byte(std::size_t at) { return std::atomic_ref<std::uint8_t>(mem_[at]); }
    void put32(std::size_t at, std::uint32_t v) { word32(at).store(v, std::memory_order_relaxed); }

    // 64-bit relaxed stores, so a concurrent reader's word loads never race.
    void store_bytes(std::size_t at, std::span<const std::uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, bytes.data() + i, std::min<std::size_t>(8, bytes.size() - i));
            word64(at + i).store(w, std::memory_order_relaxed);
        }
    }

    Shape shape_;
    std::uint32_t per_deck_ = 5;
    std::uint32_t records_ = 0;
    std::size_t ring_at_ = 0;
    std::size_t size_ = 0;    // mapped
    std::size_t usable_ = 0;  // what the object held when mapped
    std::string shm_name_;
    std::string sem_name_;
    std::uint8_t* mem_ = nullptr;
    int fd_ = -1;
    sem_t* sem_ = SEM_FAILED;
};

}  // namespace nv::testtools
