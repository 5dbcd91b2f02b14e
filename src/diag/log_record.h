#pragma once
// A log record as the crash-report client sends it: the message and its named attributes.
#include <nlohmann/json.hpp>
#include <string>

namespace nv::diag {

struct LogRecord {
    std::string message;
    nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
};

}  // namespace nv::diag
