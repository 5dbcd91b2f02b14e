#include "waveform/video_out/to_helper.h"

#include <nlohmann/json.hpp>

namespace nv::waveform::video_out {
namespace {

using Json = nlohmann::ordered_json;

struct Encode {
    Json operator()(const to_helper::ListDevices&) const { return Json{{"type", "list_devices"}}; }
    Json operator()(const to_helper::Start& s) const {
        return Json{{"type", "start"},        {"backend", s.backend}, {"device", s.device},    {"mode", s.mode},
                    {"timecode", s.timecode}, {"key", s.key},         {"captions", s.captions}};
    }
    Json operator()(const to_helper::Caption& c) const { return Json{{"type", "caption"}, {"lines", c.lines}}; }
    Json operator()(const to_helper::Stop&) const { return Json{{"type", "stop"}}; }
};

}  // namespace

std::string encode_to_helper(const ToHelper& message) {
    return std::visit(Encode{}, message).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace nv::waveform::video_out
