#pragma once
// The one line the program prints on start, so a person at the terminal learns where its log
// goes and where it waits for the DJ software's YRP packets.
#include <filesystem>
#include <string>

#include "settings/settings.h"

namespace nv::app {

// "NembraViewer3 4.3.15: log folder /home/dj/.config/NembraViewerPro/logs, listening for YRP on
// 127.0.0.1:3650". The folder is made absolute; an empty address means every interface (0.0.0.0).
std::string start_line(const std::filesystem::path& log_folder, const settings::Settings& settings);

}  // namespace nv::app
