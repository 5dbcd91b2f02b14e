#include "controller/source_hint.h"

namespace nv::controller {

std::string source_hint_text(std::string_view ip, std::uint16_t port) {
    const std::string port_text = std::to_string(port);
    const std::string where = ip.empty() || ip == "0.0.0.0" ? "port " + port_text + " of this computer"
                                                            : std::string(ip) + ":" + port_text;
    return "No source heard yet: players send to " + where + " (Settings \u2192 Main)";
}

}  // namespace nv::controller
