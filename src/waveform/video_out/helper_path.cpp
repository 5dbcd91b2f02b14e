#include "waveform/video_out/helper_path.h"

namespace nv::waveform::video_out {

std::expected<std::filesystem::path, std::string> locate_helper(const Getenv& getenv,
                                                                const std::filesystem::path& own_folder) {
    if (const char* given = getenv ? getenv("NEMBRA_VIDEO_OUT_HELPER") : nullptr) return std::filesystem::path(given);
    if (own_folder.empty()) return std::unexpected(std::string("can't find the Viewer's own folder"));
    return own_folder / "nembra-video-out";
}

}  // namespace nv::waveform::video_out
