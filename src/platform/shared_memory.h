#pragma once
// POSIX shared memory and named semaphores: another process's object is mapped only when it is a
// regular object owned by this user that nobody else may write.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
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

// A read-write view of a whole shared-memory object; unmapped when it goes. Move-only.
class SharedMapping {
public:
    SharedMapping() = default;
    SharedMapping(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    ~SharedMapping();
    SharedMapping(SharedMapping&& other) noexcept;
    SharedMapping& operator=(SharedMapping&& other) noexcept;
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }  // whole pages
    void reset();

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Opens an existing object read-write (close-on-exec, no symbolic links) and maps all of it,
// rounded up to whole pages; an empty object gives an empty mapping.
std::expected<SharedMapping, SharedMemoryError> map_private_shared_memory(const std::string& name);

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
