#include "platform/shared_memory.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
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

SharedMapping::~SharedMapping() { reset(); }

SharedMapping::SharedMapping(SharedMapping&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

SharedMapping& SharedMapping::operator=(SharedMapping&& o) noexcept {
    if (this != &o) {
        reset();
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

void SharedMapping::reset() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

std::expected<SharedMapping, SharedMemoryError> map_private_shared_memory(const std::string& name) {
    using Kind = SharedMemoryError::Kind;
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return std::unexpected(SharedMemoryError{Kind::Absent, errno});

    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(SharedMemoryError{Kind::Inspect, err});
    }
    // Whoever writes the object decides what the reader decodes: another user's object, or one
    // others may write, is never mapped.
    if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(SharedMemoryError{Kind::NotPrivate, 0});
    }

    const std::size_t size = st.st_size > 0 ? page_rounded(static_cast<std::size_t>(st.st_size)) : 0;
    std::uint8_t* base = nullptr;
    if (size > 0) {
        void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(SharedMemoryError{Kind::Map, err});
        }
        base = static_cast<std::uint8_t*>(view);
    }
    ::close(fd);  // the view keeps the object alive
    return SharedMapping(base, size);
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
