#pragma once
// Status messages from the helper and the records that describe its cards and modes.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nv::waveform::video_out {

struct Mode {
    std::string id;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps_num = 0;
    std::uint32_t fps_den = 0;
    bool bgra = false;
    bool yuv = false;
    bool operator==(const Mode&) const = default;
};

struct Device {
    std::string backend;
    std::string id;
    std::string name;
    std::vector<Mode> modes;
    bool keying = false;
    bool operator==(const Device&) const = default;
};

struct BackendInfo {
    std::string name;
    std::optional<std::string> driver;  // absent: the maker's driver is not installed
    bool operator==(const BackendInfo&) const = default;
};

inline constexpr std::uint32_t kProtocolVersion = 3;

namespace from_helper {
struct Hello {
    std::uint32_t version = 0;
    std::vector<BackendInfo> backends;
};
struct Devices {
    std::vector<Device> devices;
};
struct Started {
    Mode mode;
    bool bgra = false;
};
struct Tick {
    bool late = false;
    bool dropped = false;
};
struct Stopped {};
struct Error {
    std::string message;
};
}  // namespace from_helper

using FromHelper = std::variant<from_helper::Hello, from_helper::Devices, from_helper::Started, from_helper::Tick,
                                from_helper::Stopped, from_helper::Error>;

// One JSON payload (trailing spaces, tabs, CR and LF allowed); the error is the reader's text.
std::expected<FromHelper, std::string> decode_from_helper(std::string_view payload);

}  // namespace nv::waveform::video_out
