#pragma once
#include <string>

namespace nv::scripting {

// The local wall-clock time as "HH:MM:SS", the stamp of console lines and recorded errors.
std::string local_time_of_day();

}  // namespace nv::scripting
