#pragma once
// The open project's name, as the leader packet announces it.
#include <shared_mutex>
#include <string>

namespace nv::deck {

struct ProjectName {
    mutable std::shared_mutex mutex;
    std::string text;
    std::string read() const {
        std::shared_lock lock(mutex);
        return text;
    }
};

}  // namespace nv::deck
