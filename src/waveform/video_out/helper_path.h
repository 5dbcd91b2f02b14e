#pragma once
// Where the helper program is: NEMBRA_VIDEO_OUT_HELPER as given, else nembra-video-out beside
// our own executable.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace nv::waveform::video_out {

using Getenv = std::function<const char*(const char*)>;

// The error is the reason shown to the user ("can't find the Viewer's own folder").
std::expected<std::filesystem::path, std::string> locate_helper(const Getenv& getenv,
                                                                const std::filesystem::path& own_folder);

}  // namespace nv::waveform::video_out
