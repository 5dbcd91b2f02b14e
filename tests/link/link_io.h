#pragma once
// Test helpers: run code or a coroutine on a context's "Link IO" thread and wait for it.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <type_traits>

#include "link/io_context.h"
#include "link/session/types.h"

namespace nv::link::test {

// Runs `fn` on the context's "Link IO" thread and returns its result.
template <typename F>
auto on_link_io(const IoContext& context, F fn) {
    std::promise<decltype(fn())> done;
    auto result = done.get_future();
    boost::asio::post(context.runtime().executor, [&] {
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            done.set_value();
        } else {
            done.set_value(fn());
        }
    });
    return result.get();
}

template <typename T>
T await_on(const IoContext& context, boost::asio::awaitable<T> work) {
    return boost::asio::co_spawn(context.runtime().executor, std::move(work), boost::asio::use_future).get();
}

// Threads of this process with the name `name` (as the kernel keeps it: 15 characters).
inline int threads_named(const std::string& name) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        n += line == name;
    }
    return n;
}

inline NodeId node(std::uint8_t n) { return NodeId{{0, 0, 0, 0, 0, 0, 0, n}}; }

}  // namespace nv::link::test
