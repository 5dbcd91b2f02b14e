#include "core/clock.h"

namespace nv::core {

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace nv::core
