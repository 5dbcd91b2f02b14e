#pragma once
// The layout's windowing layer over Qt: QScreen for the monitors, the windows' content geometry in
// device pixels (logical × the screen's ratio).
#include <QQuickWindow>
#include <array>

#include "app/shell/screen_port.h"
#include "app/shell/weak_window.h"

namespace nv::shell {

// A window that maximises itself keeps its place and size from before in this property (QRect):
// the layout records a maximised window there, so it comes back where it was rather than as a
// plain window over the whole screen, which a frameless one could not leave.
inline constexpr char kNormalGeometryProperty[] = "normal_geometry";

class QtScreenPort final : public ScreenPort {
public:
    explicit QtScreenPort(std::array<Weak<QQuickWindow>, 16> windows) : windows_(std::move(windows)) {}

    std::vector<Monitor> monitors() const override;
    std::optional<WindowFacts> facts(std::size_t slot) const override;
    void set_position(std::size_t slot, std::int32_t x, std::int32_t y) override;
    void set_content_size(std::size_t slot, float width, float height) override;
    void set_fullscreen(std::size_t slot, std::size_t monitor) override;

private:
    QQuickWindow* window(std::size_t slot) const { return slot < windows_.size() ? windows_[slot].get() : nullptr; }

    std::array<Weak<QQuickWindow>, 16> windows_;
};

}  // namespace nv::shell
