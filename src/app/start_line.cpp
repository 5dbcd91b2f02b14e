#include "app/start_line.h"

#include <fmt/format.h>

#include <system_error>

#include "app/update_client.h"
#include "core/log.h"

namespace nv::app {

std::string start_line(const std::filesystem::path& log_folder, const settings::Settings& settings) {
    std::error_code ec;
    const auto folder = std::filesystem::absolute(log_folder, ec);
    const std::string address = settings.ip.empty() ? std::string("0.0.0.0") : settings.ip;
    return fmt::format("NembraViewer3 {}: log folder {}, listening for YRP on {}:{}", kProgramVersion,
                       log::escape_control((ec ? log_folder : folder).lexically_normal().string()),
                       log::escape_control(address), settings.port);
}

}  // namespace nv::app
