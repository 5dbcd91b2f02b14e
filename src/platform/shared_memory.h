#pragma once
// POSIX shared memory and named semaphores: another process's object is mapped only when it is a
// regular object owned by this user that nobody else may write.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nv::platform {

struct SharedMemoryError {
    enum class Kind {
        Absent,      // no object under that name, or it can't be opened
        NotPrivate,  // another user's, writable by group or others, or not a regular object
        Inspect,     // fstat failed
        Map,         // mmap failed
    };
    Kind kind = Kind::Absent;
    int os_error = 0;  // errno of Inspect and Map
};

// Reads of an open shared-memory object through its descriptor. Copyable; valid while the
// SharedObject that made it is open.
class SharedReader {
public:
    SharedReader() = default;
    // Copies `length` bytes from `offset`; false when the object no longer holds them all (its
    // owner shrank it) or the read fails. Never faults, whatever the owner does meanwhile.
    bool read(std::size_t offset, void* out, std::size_t length) const;
    // Copies the 8-byte words at `offsets` (8-aligned, within the size at open) into `out` with
    // single loads, in a few system calls however many words; false as read() is. Never faults
    // either.
    bool read_words(std::span<const std::size_t> offsets, std::span<std::uint64_t> out) const;

private:
    friend class SharedObject;
    SharedReader(int fd, const std::uint8_t* view, std::size_t view_size)
        : fd_(fd), view_(view), view_size_(view_size) {}
    int fd_ = -1;
    const std::uint8_t* view_ = nullptr;  // the whole object, read-only: word loads under the fault guard
    std::size_t view_size_ = 0;
};

// Another process's shared-memory object. Its contents are read through the descriptor rather
// than from a mapping, because the owner may truncate or shrink the object at any time and a
// mapped page past the new end faults. Only single words are loaded from mappings, with that
// fault caught on the loading thread: atomic updates of header words in the first page (mapped
// read-write) and scattered word reads from a read-only view of the whole object. Closed and
// unmapped when it goes. Move-only.
class SharedObject {
public:
    SharedObject() = default;
    ~SharedObject();
    SharedObject(SharedObject&& other) noexcept;
    SharedObject& operator=(SharedObject&& other) noexcept;
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    bool is_open() const { return fd_ >= 0; }
    std::size_t size() const { return size_; }  // bytes when opened
    std::size_t view_size() const;              // size() rounded up to whole pages
    // The size now; nothing when it can't be queried.
    std::optional<std::size_t> current_size() const;
    SharedReader reader() const { return SharedReader(fd_, view_, view_size_); }

    // Atomically adds 1 to, or takes 1 from (never below 0), the aligned u32 at `offset` of the
    // first page. False when nothing was changed: the word lies outside the first page, or the
    // owner truncated the object to nothing meanwhile.
    bool increment_u32(std::size_t offset) const { return adjust_u32(offset, true); }
    bool decrement_u32(std::size_t offset) const { return adjust_u32(offset, false); }

    void reset();

private:
    friend std::expected<SharedObject, SharedMemoryError> open_private_shared_memory(const std::string&);
    bool adjust_u32(std::size_t offset, bool up) const;

    int fd_ = -1;
    std::size_t size_ = 0;
    std::uint8_t* head_ = nullptr;  // the first page, mapped read-write
    std::size_t head_size_ = 0;
    const std::uint8_t* view_ = nullptr;  // the whole object, read-only
    std::size_t view_size_ = 0;
};

// Opens an existing object read-write (close-on-exec, no symbolic links) and maps its first
// page; an empty object maps nothing.
std::expected<SharedObject, SharedMemoryError> open_private_shared_memory(const std::string& name);

// A named semaphore; closed when it goes. Move-only.
class NamedSemaphore {
public:
    NamedSemaphore() = default;
    ~NamedSemaphore();
    NamedSemaphore(NamedSemaphore&& other) noexcept;
    NamedSemaphore& operator=(NamedSemaphore&& other) noexcept;
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    // Opens the semaphore, creating it (mode 0600, count 0) when missing; the error is errno.
    static std::expected<NamedSemaphore, int> open_or_create(const std::string& name);

    bool is_open() const { return handle_ != nullptr; }
    // Until the semaphore is posted or the timeout passes on the monotonic clock; a signal does
    // not end the wait early. Returns at once when closed.
    void wait_for(std::chrono::milliseconds timeout) const;
    // Wakes one waiter (async-signal-safe); nothing when closed.
    void post() const;
    void reset();

private:
    explicit NamedSemaphore(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;  // sem_t*, kept opaque so users need no <semaphore.h>
};

// Reads a regular file owned by this user of at most `max_bytes`, without stalling on a FIFO
// planted under the name; the error is a text such as "not owned by this user".
std::expected<std::vector<std::uint8_t>, std::string> read_owned_regular_file(const std::filesystem::path& path,
                                                                              std::uintmax_t max_bytes);

}  // namespace nv::platform
