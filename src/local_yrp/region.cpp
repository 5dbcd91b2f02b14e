#include "local_yrp/region.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "local_yrp/shared_words.h"

namespace nv::local_yrp {

namespace {

OpenError system_error(std::string_view what, int err) {
    return OpenError{OpenError::Kind::System, fmt::format("{}: {} (os error {})", what, std::strerror(err), err)};
}

OpenError invalid(std::string text) { return OpenError{OpenError::Kind::InvalidData, std::move(text)}; }

// The outcome of one layout: not there (try the next), refused (try the next, remember why),
// failed for good, or attached.
struct LayoutResult {
    enum class Outcome { Absent, Refused, Failed, Attached } outcome = Outcome::Absent;
    OpenError error;
    YrpRegion region;
};

LayoutResult try_layout(std::string_view name, std::uint32_t v) {
    using Kind = platform::SharedMemoryError::Kind;
    LayoutResult r;
    const std::string map_name = region_mapping_name(name, v);
    auto opened = platform::open_private_shared_memory(map_name);
    if (!opened) {
        switch (opened.error().kind) {
            case Kind::Absent:  // any failure to open means this layout is not published
                return r;
            case Kind::Inspect:
                r.outcome = LayoutResult::Outcome::Failed;
                r.error = system_error("can't inspect shared memory", opened.error().os_error);
                return r;
            case Kind::NotPrivate:
                // Another user's region (or one others may write) is never attached: whoever
                // writes it decides what we decode and which files we copy.
                r.outcome = LayoutResult::Outcome::Refused;
                r.error = OpenError{OpenError::Kind::PermissionDenied,
                                    fmt::format("shared memory {} is not private to this user", map_name)};
                return r;
            case Kind::Map:
                if (opened.error().os_error == ENOENT) return r;
                r.outcome = LayoutResult::Outcome::Failed;
                r.error = system_error("can't map shared memory", opened.error().os_error);
                return r;
        }
        return r;
    }
    platform::SharedObject object = std::move(*opened);
    const shared::Source bytes(object.reader());
    const std::size_t size = object.view_size();

    const std::string sem_name = region_semaphore_name(name, v);
    auto sem = platform::NamedSemaphore::open_or_create(sem_name);
    if (!sem) {
        const int err = sem.error();
        if (err == ENOENT) return r;
        r.outcome = LayoutResult::Outcome::Failed;
        r.error = system_error("can't open the YRP semaphore", err);
        return r;
    }
    auto fail = [&](std::string text) {
        r.outcome = LayoutResult::Outcome::Failed;
        r.error = invalid(std::move(text));
        return std::move(r);
    };

    if (size < kHeaderSize) return fail("shared memory is too small to be a YRP region");
    // A header that can't be read was cut away since the size was taken.
    std::uint8_t header[kHeaderSize];
    if (!bytes.read(0, header, kHeaderSize)) return fail("shared memory is too small to be a YRP region");
    auto field = [&](std::size_t offset) {
        std::uint32_t value = 0;
        std::memcpy(&value, header + offset, 4);
        return value;
    };
    if (field(kOffMagic) != kMagic)
        return fail(v == 3 ? "shared memory is not a Nembra YRP region"
                           : "the YRP region was retired by a newer sender; reopen to attach to its replacement");
    if (field(kOffLayout) != v) return fail("unsupported YRP region version");
    std::uint32_t n = field(kOffDeckSlots);
    n = n == 0 ? 1 : std::min(n, kMaxDeckSlots);
    if (size < minimum_region_size(v, n)) return fail("YRP region is smaller than its header describes");
    if (v == 3) {
        const std::size_t ring = record_offset(1 + static_cast<std::size_t>(records_per_deck(v)) * n);
        const auto entries = bytes.load<std::uint32_t>(ring + 8);
        const auto capacity = bytes.load<std::uint32_t>(ring + 12);
        if (!entries || !capacity) return fail("YRP region is smaller than its header describes");
        if (*entries != kRingEntries || *capacity != kRingEntryPayload)
            return fail("YRP region's events ring has an unexpected shape");
    }

    if (!object.increment_u32(kOffAttachCount)) return fail("shared memory is too small to be a YRP region");
    r.outcome = LayoutResult::Outcome::Attached;
    r.region = YrpRegion(v, std::move(object), n, std::move(*sem));
    return r;
}

}  // namespace

YrpRegion::YrpRegion(std::uint32_t layout, platform::SharedObject object, std::uint32_t decks,
                     platform::NamedSemaphore sem)
    : layout_(layout),
      object_(std::move(object)),
      m_(local_yrp::records_per_deck(layout)),
      n_(decks),
      sem_(std::move(sem)),
      last_seen_(1 + static_cast<std::size_t>(m_) * n_, 0),
      ring_(layout == 3 ? EventsRingReader(bytes().at(record_offset(1 + static_cast<std::size_t>(m_) * n_)))
                        : EventsRingReader()) {
    glance_offsets_.push_back(kOffMagic);
    for (std::size_t i = 0; i < record_count(); ++i) glance_offsets_.push_back(record_offset(i));
    if (has_ring()) glance_offsets_.push_back(record_offset(record_count()));
    glance_words_.resize(glance_offsets_.size());
}

YrpRegion::~YrpRegion() { release(); }

YrpRegion::YrpRegion(YrpRegion&& o) noexcept
    : layout_(o.layout_),
      object_(std::move(o.object_)),
      m_(o.m_),
      n_(o.n_),
      sem_(std::move(o.sem_)),
      last_seen_(std::move(o.last_seen_)),
      ring_(o.ring_),
      glance_offsets_(std::move(o.glance_offsets_)),
      glance_words_(std::move(o.glance_words_)) {}

YrpRegion& YrpRegion::operator=(YrpRegion&& o) noexcept {
    if (this != &o) {
        release();
        layout_ = o.layout_;
        object_ = std::move(o.object_);
        m_ = o.m_;
        n_ = o.n_;
        sem_ = std::move(o.sem_);
        last_seen_ = std::move(o.last_seen_);
        ring_ = o.ring_;
        glance_offsets_ = std::move(o.glance_offsets_);
        glance_words_ = std::move(o.glance_words_);
    }
    return *this;
}

void YrpRegion::release() {
    if (object_.is_open()) {
        // Not below 0: a sender that re-created the region started its count afresh.
        object_.decrement_u32(kOffAttachCount);
        object_.reset();
    }
    sem_.reset();
}

bool YrpRegion::shrunk() const {
    const auto now = object_.current_size();
    return !now || *now < object_.size();
}

std::optional<YrpRegion::Glance> YrpRegion::glance() {
    if (glance_offsets_.empty() || !object_.reader().read_words(glance_offsets_, glance_words_)) return std::nullopt;
    Glance g;
    g.magic = static_cast<std::uint32_t>(glance_words_[0]);  // little-endian: the first four bytes
    g.sequences = std::span<const std::uint64_t>(glance_words_).subspan(1, record_count());
    if (has_ring()) g.ring_head = glance_words_.back();
    return g;
}

std::uint32_t YrpRegion::magic() const { return bytes().load<std::uint32_t>(kOffMagic).value_or(0); }
std::uint32_t YrpRegion::attach_count() const { return bytes().load<std::uint32_t>(kOffAttachCount).value_or(0); }

void YrpRegion::wait(std::chrono::milliseconds timeout) const { sem_.wait_for(timeout); }

void YrpRegion::wake() const { sem_.post(); }

std::string sanitize_region_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size() && out.size() < 40;) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool ascii_alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        out.push_back(ascii_alnum ? static_cast<char>(c) : '_');
        // One "_" per character: skip the continuation bytes of a UTF-8 sequence.
        std::size_t step = 1;
        if (c >= 0xF0)
            step = 4;
        else if (c >= 0xE0)
            step = 3;
        else if (c >= 0xC0)
            step = 2;
        i += 1;
        while (--step > 0 && i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

std::string region_mapping_name(std::string_view name, std::uint32_t layout) {
    const std::string s = sanitize_region_name(name);
    return layout == 1 ? "/nbyrp_" + s : fmt::format("/nbyrp{}_{}", layout, s);
}

std::string region_semaphore_name(std::string_view name, std::uint32_t layout) {
    const std::string s = sanitize_region_name(name);
    return layout == 1 ? "/nbyrps_" + s : fmt::format("/nbyrp{}s_{}", layout, s);
}

std::expected<YrpRegion, OpenError> open_yrp_region(std::string_view name) {
    std::optional<OpenError> refused;
    for (std::uint32_t v : {3u, 2u, 1u}) {
        LayoutResult r = try_layout(name, v);
        switch (r.outcome) {
            case LayoutResult::Outcome::Attached:
                return std::move(r.region);
            case LayoutResult::Outcome::Failed:
                return std::unexpected(std::move(r.error));
            case LayoutResult::Outcome::Refused:
                if (!refused) refused = std::move(r.error);
                break;
            case LayoutResult::Outcome::Absent:
                break;
        }
    }
    if (refused) return std::unexpected(std::move(*refused));
    return std::unexpected(OpenError{OpenError::Kind::NotFound, "no YRP region published under that name"});
}

}  // namespace nv::local_yrp
