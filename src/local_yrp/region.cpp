#include "local_yrp/region.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "local_yrp/shared_words.h"

namespace nv::local_yrp {

namespace {

std::uint32_t& header_word(std::uint8_t* base, std::size_t offset) {
    return *reinterpret_cast<std::uint32_t*>(base + offset);
}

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

std::size_t page_rounded(std::size_t size) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
    return (size + p - 1) / p * p;
}

LayoutResult try_layout(std::string_view name, std::uint32_t v) {
    LayoutResult r;
    const std::string map_name = region_mapping_name(name, v);
    const int fd = ::shm_open(map_name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return r;  // any failure to open means this layout is not published

    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        r.outcome = LayoutResult::Outcome::Failed;
        r.error = system_error("can't inspect shared memory", err);
        return r;
    }
    // Another user's region (or one others may write) is never attached: whoever writes it
    // decides what we decode and which files we copy.
    if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r.outcome = LayoutResult::Outcome::Refused;
        r.error = OpenError{OpenError::Kind::PermissionDenied,
                            fmt::format("shared memory {} is not private to this user", map_name)};
        return r;
    }

    const std::size_t size = st.st_size > 0 ? page_rounded(static_cast<std::size_t>(st.st_size)) : 0;
    std::uint8_t* base = nullptr;
    if (size > 0) {
        void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            const int err = errno;
            ::close(fd);
            if (err == ENOENT) return r;
            r.outcome = LayoutResult::Outcome::Failed;
            r.error = system_error("can't map shared memory", err);
            return r;
        }
        base = static_cast<std::uint8_t*>(view);
    }
    ::close(fd);  // the view keeps the object alive
    auto unmap = [&] {
        if (base) ::munmap(base, size);
    };

    const std::string sem_name = region_semaphore_name(name, v);
    sem_t* sem = ::sem_open(sem_name.c_str(), O_CREAT, 0600, 0u);
    if (sem == SEM_FAILED) {
        const int err = errno;
        unmap();
        if (err == ENOENT) return r;
        r.outcome = LayoutResult::Outcome::Failed;
        r.error = system_error("can't open the YRP semaphore", err);
        return r;
    }
    auto fail = [&](std::string text) {
        unmap();
        ::sem_close(sem);
        r.outcome = LayoutResult::Outcome::Failed;
        r.error = invalid(std::move(text));
        return std::move(r);
    };

    if (size < kHeaderSize) return fail("shared memory is too small to be a YRP region");
    if (shared::load<std::uint32_t>(base, kOffMagic) != kMagic)
        return fail(v == 3 ? "shared memory is not a Nembra YRP region"
                           : "the YRP region was retired by a newer sender; reopen to attach to its replacement");
    if (shared::load<std::uint32_t>(base, kOffLayout) != v) return fail("unsupported YRP region version");
    std::uint32_t n = shared::load<std::uint32_t>(base, kOffDeckSlots);
    n = n == 0 ? 1 : std::min(n, kMaxDeckSlots);
    if (size < minimum_region_size(v, n)) return fail("YRP region is smaller than its header describes");
    if (v == 3) {
        const std::size_t ring = record_offset(1 + static_cast<std::size_t>(records_per_deck(v)) * n);
        if (shared::load<std::uint32_t>(base, ring + 8) != kRingEntries ||
            shared::load<std::uint32_t>(base, ring + 12) != kRingEntryPayload)
            return fail("YRP region's events ring has an unexpected shape");
    }

    std::atomic_ref<std::uint32_t>(header_word(base, kOffAttachCount)).fetch_add(1);
    r.outcome = LayoutResult::Outcome::Attached;
    r.region = YrpRegion(v, base, size, n, sem);
    return r;
}

}  // namespace

YrpRegion::YrpRegion(std::uint32_t layout, std::uint8_t* base, std::size_t size, std::uint32_t decks, sem_t* sem)
    : layout_(layout),
      base_(base),
      size_(size),
      m_(local_yrp::records_per_deck(layout)),
      n_(decks),
      sem_(sem),
      last_seen_(1 + static_cast<std::size_t>(m_) * n_, 0),
      ring_(layout == 3 ? EventsRingReader(base + record_offset(1 + static_cast<std::size_t>(m_) * n_))
                        : EventsRingReader()) {}

YrpRegion::~YrpRegion() { release(); }

YrpRegion::YrpRegion(YrpRegion&& o) noexcept
    : layout_(o.layout_),
      base_(std::exchange(o.base_, nullptr)),
      size_(o.size_),
      m_(o.m_),
      n_(o.n_),
      sem_(std::exchange(o.sem_, SEM_FAILED)),
      last_seen_(std::move(o.last_seen_)),
      ring_(o.ring_) {}

YrpRegion& YrpRegion::operator=(YrpRegion&& o) noexcept {
    if (this != &o) {
        release();
        layout_ = o.layout_;
        base_ = std::exchange(o.base_, nullptr);
        size_ = o.size_;
        m_ = o.m_;
        n_ = o.n_;
        sem_ = std::exchange(o.sem_, SEM_FAILED);
        last_seen_ = std::move(o.last_seen_);
        ring_ = o.ring_;
    }
    return *this;
}

void YrpRegion::release() {
    if (base_) {
        std::atomic_ref<std::uint32_t>(header_word(base_, kOffAttachCount)).fetch_sub(1);
        ::munmap(base_, size_);
        base_ = nullptr;
    }
    if (sem_ != SEM_FAILED) {
        ::sem_close(sem_);
        sem_ = SEM_FAILED;
    }
}

std::uint32_t YrpRegion::magic() const { return shared::load<std::uint32_t>(base_, kOffMagic); }
std::uint32_t YrpRegion::attach_count() const { return shared::load<std::uint32_t>(base_, kOffAttachCount); }

void YrpRegion::wait(std::chrono::milliseconds timeout) const {
    if (sem_ == SEM_FAILED) return;
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    deadline.tv_nsec += static_cast<long>(ns % 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (::sem_clockwait(sem_, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
    }
}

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
