#pragma once
// The windowing layer as the window layout and the window chrome see it: the monitors, a window's
// place in physical pixels, and the requests to move, resize and fill a monitor. A place is the
// content's top-left corner, inside any frame: a window manager's frame is unknown until it has
// framed the window, so a frame corner read at one start could not be set back at the next.
// Windows are named by their layout slot (layout_keys order). A Qt implementation serves the
// program, a fake the tests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nv::shell {

struct Monitor {
    std::optional<std::string> name;
    std::int32_t x = 0, y = 0;  // physical pixels of the virtual desktop
    std::uint32_t width = 0, height = 0;
    std::optional<double> dpi;  // effective; none when it cannot be read
};

struct WindowFacts {
    bool shown = false;
    bool native = false;                                  // the native window exists
    std::optional<bool> minimized;                        // none when the layer cannot tell
    std::optional<std::size_t> monitor;                   // index into monitors()
    std::optional<std::int32_t> x, y;                     // content's top-left, physical
    std::uint32_t content_width = 0, content_height = 0;  // physical
    double scale = 1.0;
    bool fullscreen = false;
    // The window's own limits, logical pixels; a restored size stays within them.
    std::uint32_t minimum_width = 0, minimum_height = 0;
    std::uint32_t maximum_width = 0xFFFFFF, maximum_height = 0xFFFFFF;
};

class ScreenPort {
public:
    virtual ~ScreenPort() = default;
    virtual std::vector<Monitor> monitors() const = 0;
    // None when the window is gone.
    virtual std::optional<WindowFacts> facts(std::size_t slot) const = 0;
    virtual void set_position(std::size_t slot, std::int32_t x, std::int32_t y) = 0;  // content's, physical
    virtual void set_content_size(std::size_t slot, float width, float height) = 0;   // logical
    virtual void set_fullscreen(std::size_t slot, std::size_t monitor) = 0;
};

}  // namespace nv::shell
