#pragma once
// Control messages to the helper, written as compact JSON with "type" first.
#include <string>
#include <variant>
#include <vector>

namespace nv::waveform::video_out {

namespace to_helper {
struct ListDevices {};
struct Start {
    std::string backend, device, mode;
    bool timecode = false, key = false, captions = false;
};
struct Caption {
    std::vector<std::string> lines;
};
struct Stop {};
}  // namespace to_helper

using ToHelper = std::variant<to_helper::ListDevices, to_helper::Start, to_helper::Caption, to_helper::Stop>;

// Text that is not valid UTF-8 (captions come from peers) is written with U+FFFD in its place.
std::string encode_to_helper(const ToHelper& message);

}  // namespace nv::waveform::video_out
