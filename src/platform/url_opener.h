#pragma once
// Opens an address in the user's browser with the desktop's opener (xdg-open, looked up in PATH),
// the address as its one argument: no shell, stdin from /dev/null, a bounded wait, always reaped.
#include <chrono>
#include <expected>
#include <string>

namespace nv::platform {

std::expected<void, std::string> open_url(const std::string& url,
                                          std::chrono::milliseconds wait = std::chrono::seconds(10));

}  // namespace nv::platform
