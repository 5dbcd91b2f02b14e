#pragma once
// The records that start-up shares between the UI handlers, the apply code and the exit saves,
// each behind its own lock.
#include <mutex>

#include "settings/settings.h"
#include "settings/state_file.h"

namespace nv::app {

struct SharedSettings {
    std::mutex mutex;
    settings::Settings value;
};

struct SharedState {
    std::mutex mutex;
    settings::PersistentState value;
};

}  // namespace nv::app
