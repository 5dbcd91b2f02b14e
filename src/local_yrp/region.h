#pragma once
// The shared-memory region a local YRP sender publishes, and its wake-up semaphore. POSIX shared
// memory ("/nbyrp3_<name>") and a named semaphore ("/nbyrp3s_<name>") stand in for the Windows
// objects; a region is attached only when it is owned by this user and nobody else may write it.
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local_yrp/events_ring.h"
#include "local_yrp/shared_words.h"
#include "platform/shared_memory.h"

namespace nv::local_yrp {

static_assert(std::endian::native == std::endian::little, "the region's fields are read in place");

inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kRecordHeaderSize = 16;
inline constexpr std::size_t kPayloadCapacity = 8192;
inline constexpr std::size_t kRecordSize = kRecordHeaderSize + kPayloadCapacity;  // 8208
inline constexpr std::uint32_t kMagic = 0x59525031;                               // "YRP1" as a big-endian number
inline constexpr std::uint32_t kMaxDeckSlots = 16;

inline constexpr std::size_t kOffMagic = 0;
inline constexpr std::size_t kOffLayout = 4;
inline constexpr std::size_t kOffDeckSlots = 8;
inline constexpr std::size_t kOffAttachCount = 16;

inline constexpr std::size_t record_offset(std::size_t i) { return kHeaderSize + kRecordSize * i; }
inline constexpr std::uint32_t records_per_deck(std::uint32_t layout) { return layout < 2 ? 4 : 5; }
inline constexpr std::size_t minimum_region_size(std::uint32_t layout, std::uint32_t decks) {
    std::size_t m = records_per_deck(layout);
    return record_offset(1 + m * decks) + (layout == 3 ? kRingSize : 0);
}

struct OpenError {
    enum class Kind { NotFound, InvalidData, PermissionDenied, System };
    Kind kind = Kind::NotFound;
    std::string text;
};

// One attach to a region. Everything is read through the object's descriptor, so a sender that
// truncates or shrinks the region makes reads fail rather than fault; shrunk() tells the reader
// to let go. Releasing it (destruction) takes back the attach count, closes the object and the
// semaphore. Move-only.
class YrpRegion {
public:
    YrpRegion() = default;
    YrpRegion(std::uint32_t layout, platform::SharedObject object, std::uint32_t decks, platform::NamedSemaphore sem);
    ~YrpRegion();
    YrpRegion(YrpRegion&& other) noexcept;
    YrpRegion& operator=(YrpRegion&& other) noexcept;
    YrpRegion(const YrpRegion&) = delete;
    YrpRegion& operator=(const YrpRegion&) = delete;

    std::uint32_t layout() const { return layout_; }
    bool has_ring() const { return layout_ == 3; }
    std::size_t size() const { return object_.view_size(); }  // whole pages, as at attach
    std::uint32_t records_per_deck() const { return m_; }
    std::uint32_t deck_slots() const { return n_; }
    std::size_t record_count() const { return 1 + static_cast<std::size_t>(m_) * n_; }
    shared::Source bytes() const { return shared::Source(object_.reader()); }

    // The sender made the region smaller than it was at attach (or its size can't be read): the
    // records may be gone, so the region counts as retired.
    bool shrunk() const;
    // 0 when the header is gone.
    std::uint32_t magic() const;
    std::uint32_t attach_count() const;

    // What tells a pass whether anything changed, all in one read: the magic, every record's
    // sequence and the ring's head. Valid until the next call.
    struct Glance {
        std::uint32_t magic = 0;
        std::span<const std::uint64_t> sequences;  // per record
        std::optional<std::uint64_t> ring_head;    // layout 3 only
    };
    // Nothing when the sender shrank the region under those words.
    std::optional<Glance> glance();

    // Sequence of each record at its last successful read; all 0 at attach.
    std::vector<std::uint64_t>& last_seen() { return last_seen_; }
    EventsRingReader& ring() { return ring_; }

    // Sleeps until the sender signals the semaphore or the timeout passes; the outcome is not
    // reported because every pass looks at all records anyway.
    void wait(std::chrono::milliseconds timeout) const;
    // Ends a wait in progress early (the sender's semaphore is posted; another reader at most
    // wakes once more).
    void wake() const;

private:
    void release();

    std::uint32_t layout_ = 0;
    platform::SharedObject object_;
    std::uint32_t m_ = 0;
    std::uint32_t n_ = 0;
    platform::NamedSemaphore sem_;
    std::vector<std::uint64_t> last_seen_;
    EventsRingReader ring_;
    std::vector<std::size_t> glance_offsets_;  // header word, records' sequences, ring head
    std::vector<std::uint64_t> glance_words_;
};

// Letters and digits stay, every other character (multi-byte ones count once) becomes "_"; at
// most 40 characters.
std::string sanitize_region_name(std::string_view name);
std::string region_mapping_name(std::string_view name, std::uint32_t layout);
std::string region_semaphore_name(std::string_view name, std::uint32_t layout);

std::expected<YrpRegion, OpenError> open_yrp_region(std::string_view name);

}  // namespace nv::local_yrp
