#include "core/worker.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace nv::core {

Worker::Worker(std::string name, Body body)
    : name_(std::move(name)),
      // The thread names itself, so the name is set before the body runs.
      thread_([thread_name = name_, body = std::move(body)](std::stop_token stop) mutable {
          set_current_thread_name(thread_name);
          body(std::move(stop));
      }) {
    // Named from here too, so the name is there once the constructor returns, whichever runs first.
    pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

void set_current_thread_name(const std::string& name) {
    // Longer names make pthread_setname_np fail with ERANGE instead of truncating.
    const std::string short_name = name.substr(0, 15);
    pthread_setname_np(pthread_self(), short_name.c_str());
}

bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // Nothing notifies cv but the stop request, so only the stop or the deadline ends the wait.
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace nv::core
