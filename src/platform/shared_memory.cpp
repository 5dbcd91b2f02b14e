#include "platform/shared_memory.h"

#include <fcntl.h>
#include <semaphore.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

namespace nv::platform {

namespace {

std::size_t page_rounded(std::size_t size) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
    return (size + p - 1) / p * p;
}

sem_t* as_sem(void* handle) { return static_cast<sem_t*>(handle); }

}  // namespace

bool SharedReader::read(std::size_t offset, void* out, std::size_t length) const {
    auto* to = static_cast<std::uint8_t*>(out);
    while (length > 0) {
        const ssize_t n = ::pread(fd_, to, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // past the end: the owner shrank the object
        to += n;
        offset += static_cast<std::size_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

SharedObject::~SharedObject() { reset(); }

SharedObject::SharedObject(SharedObject&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      size_(std::exchange(o.size_, 0)),
      head_(std::exchange(o.head_, nullptr)),
      head_size_(std::exchange(o.head_size_, 0)),
      view_(std::exchange(o.view_, nullptr)),
      view_size_(std::exchange(o.view_size_, 0)) {}

SharedObject& SharedObject::operator=(SharedObject&& o) noexcept {
    if (this != &o) {
        reset();
        fd_ = std::exchange(o.fd_, -1);
        size_ = std::exchange(o.size_, 0);
        head_ = std::exchange(o.head_, nullptr);
        head_size_ = std::exchange(o.head_size_, 0);
        view_ = std::exchange(o.view_, nullptr);
        view_size_ = std::exchange(o.view_size_, 0);
    }
    return *this;
}

void SharedObject::reset() {
    if (view_) ::munmap(const_cast<std::uint8_t*>(view_), view_size_);
    if (head_) ::munmap(head_, head_size_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    head_ = nullptr;
    head_size_ = 0;
    view_ = nullptr;
    view_size_ = 0;
}

std::size_t SharedObject::view_size() const { return size_ > 0 ? page_rounded(size_) : 0; }

std::optional<std::size_t> SharedObject::current_size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<std::size_t>(st.st_size);
}

namespace {

// A header word update that may meet a page the owner has just truncated away: the fault is
// caught on this thread and the update reported as not done. The handler is in place only for
// the few instructions of the update; a fault of another thread meanwhile goes on to the
// handler that was there before.
thread_local sigjmp_buf* t_fault_exit = nullptr;
std::mutex g_guard_mutex;
struct sigaction g_outer_bus {};

extern "C" void on_guarded_bus(int, siginfo_t*, void*) {
    if (t_fault_exit) siglongjmp(*t_fault_exit, 1);
    ::sigaction(SIGBUS, &g_outer_bus, nullptr);  // the access is retried under the outer handler
}

// Runs `access` (plain loads and stores, nothing to unwind) with that guard in place; false when
// it met a page that is gone.
template <typename Access>
bool guarded(Access&& access) {
    const std::lock_guard lock(g_guard_mutex);
    struct sigaction guard {};
    guard.sa_sigaction = on_guarded_bus;
    guard.sa_flags = SA_SIGINFO;
    sigemptyset(&guard.sa_mask);
    if (::sigaction(SIGBUS, &guard, &g_outer_bus) != 0) return false;
    volatile bool done = false;
    sigjmp_buf back;
    if (sigsetjmp(back, 1) == 0) {
        t_fault_exit = &back;
        access();
        done = true;
    }
    t_fault_exit = nullptr;
    ::sigaction(SIGBUS, &g_outer_bus, nullptr);
    return done;
}

}  // namespace

bool SharedReader::read_words(std::span<const std::size_t> offsets, std::span<std::uint64_t> out) const {
    if (out.size() < offsets.size() || !view_) return false;
    for (const std::size_t at : offsets)
        if (at % 8 != 0 || at + 8 > view_size_) return false;
    // Loads from the read-only view, under the guard: a page the owner has cut away ends the
    // copy instead of the program. A few system calls in all, however many words.
    return guarded([&] {
        for (std::size_t i = 0; i < offsets.size(); ++i)
            out[i] = std::atomic_ref<const std::uint64_t>(*reinterpret_cast<const std::uint64_t*>(view_ + offsets[i]))
                         .load(std::memory_order_relaxed);
    });
}

bool SharedObject::adjust_u32(std::size_t offset, bool up) const {
    if (!head_ || offset % 4 != 0 || offset + 4 > head_size_) return false;
    auto* word = reinterpret_cast<std::uint32_t*>(head_ + offset);
    return guarded([word, up] {
        std::atomic_ref<std::uint32_t> w(*word);
        if (up) {
            w.fetch_add(1);
        } else {
            std::uint32_t v = w.load();
            while (v != 0 && !w.compare_exchange_weak(v, v - 1)) {
            }
        }
    });
}

std::expected<SharedObject, SharedMemoryError> open_private_shared_memory(const std::string& name) {
    using Kind = SharedMemoryError::Kind;
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return std::unexpected(SharedMemoryError{Kind::Absent, errno});
    SharedObject object;
    object.fd_ = fd;

    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(SharedMemoryError{Kind::Inspect, errno});
    // Whoever writes the object decides what the reader decodes: another user's object, or one
    // others may write, is never read.
    if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(SharedMemoryError{Kind::NotPrivate, 0});

    object.size_ = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (object.size_ > 0) {
        const std::size_t head = page_rounded(1);
        void* view = ::mmap(nullptr, head, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) return std::unexpected(SharedMemoryError{Kind::Map, errno});
        object.head_ = static_cast<std::uint8_t*>(view);
        object.head_size_ = head;
        const std::size_t whole = page_rounded(object.size_);
        void* all = ::mmap(nullptr, whole, PROT_READ, MAP_SHARED, fd, 0);
        if (all == MAP_FAILED) return std::unexpected(SharedMemoryError{Kind::Map, errno});
        object.view_ = static_cast<const std::uint8_t*>(all);
        object.view_size_ = object.size_;
    }
    return object;
}

NamedSemaphore::~NamedSemaphore() { reset(); }

NamedSemaphore::NamedSemaphore(NamedSemaphore&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}

NamedSemaphore& NamedSemaphore::operator=(NamedSemaphore&& o) noexcept {
    if (this != &o) {
        reset();
        handle_ = std::exchange(o.handle_, nullptr);
    }
    return *this;
}

std::expected<NamedSemaphore, int> NamedSemaphore::open_or_create(const std::string& name) {
    sem_t* sem = ::sem_open(name.c_str(), O_CREAT, 0600, 0u);
    if (sem == SEM_FAILED) return std::unexpected(errno);
    return NamedSemaphore(sem);
}

void NamedSemaphore::reset() {
    if (handle_) ::sem_close(as_sem(handle_));
    handle_ = nullptr;
}

void NamedSemaphore::post() const {
    if (handle_) ::sem_post(as_sem(handle_));
}

void NamedSemaphore::wait_for(std::chrono::milliseconds timeout) const {
    if (!handle_) return;
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    deadline.tv_nsec += static_cast<long>(ns % 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (::sem_clockwait(as_sem(handle_), CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
    }
}

std::expected<std::vector<std::uint8_t>, std::string> read_owned_regular_file(const std::filesystem::path& path,
                                                                              std::uintmax_t max_bytes) {
    // O_NONBLOCK: a FIFO planted under the name must not stall the reading thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    auto fail = [&](std::string text) {
        ::close(fd);
        return std::unexpected(std::move(text));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (st.st_uid != ::getuid()) return fail("not owned by this user");
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
        return fail("larger than " + std::to_string(max_bytes) + " bytes");
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
        // The writer may still be growing the file.
        if (out.size() > max_bytes) return fail("larger than " + std::to_string(max_bytes) + " bytes");
    }
    ::close(fd);
    return out;
}

}  // namespace nv::platform
