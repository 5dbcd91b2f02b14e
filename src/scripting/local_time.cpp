#include "scripting/local_time.h"

#include <fmt/format.h>

#include <ctime>

namespace nv::scripting {

std::string local_time_of_day() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return "00:00:00";
    return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace nv::scripting
