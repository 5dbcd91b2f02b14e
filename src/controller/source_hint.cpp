#include "controller/source_hint.h"

#include <fmt/format.h>

#include <ctime>

namespace nv::controller {

std::string source_hint_text(std::string_view ip, std::uint16_t port) {
    const std::string port_text = std::to_string(port);
    const std::string where = ip.empty() || ip == "0.0.0.0" ? "port " + port_text + " of this computer"
                                                            : std::string(ip) + ":" + port_text;
    return "No source heard yet: players send to " + where + " (Settings \u2192 Main)";
}

std::string not_heard_text(std::string_view source, int player, std::optional<std::int64_t> heard, std::int64_t now,
                           std::int64_t since) {
    if (source.empty() || now - (heard ? *heard : since) < kQuietSeconds) return {};
    const std::string pair = fmt::format("{} / {}: not heard ", source, player);
    if (!heard) return pair + "yet";
    const std::time_t t = static_cast<std::time_t>(*heard);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return pair + "for a while";
    return fmt::format("{}since {:02}:{:02}:{:02}", pair, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace nv::controller
