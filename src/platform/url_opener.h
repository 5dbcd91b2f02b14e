#pragma once
// Opens an address in the user's browser with the desktop's opener (xdg-open, looked up in PATH),
// the address as its one argument: no shell, stdin from /dev/null. Where no desktop is detected
// or $BROWSER is set, xdg-open waits for the browser itself: so an opener still running after
// `wait` counts as having opened the page and is handed to `reaper`, never killed. A failed
// start or a non-zero exit within `wait` is an error.
#include <chrono>
#include <expected>
#include <string>

#include "platform/child_reaper.h"

namespace nv::platform {

std::expected<void, std::string> open_url(const std::string& url, ChildReaper& reaper,
                                          std::chrono::milliseconds wait = std::chrono::seconds(10));

}  // namespace nv::platform
