#pragma once
// Writing a whole buffer to a descriptor. Async-signal-safe: the fault hook uses it too.
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace nv::app {

inline bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace nv::app
