#pragma once
// The layout's windowing layer over Qt: QScreen for the monitors, the windows' content geometry in
// device pixels (logical × the screen's ratio).
#include <QQuickWindow>
#include <array>

#include "app/shell/screen_port.h"
#include "app/shell/weak_window.h"

namespace nv::shell {

// A window that maximises itself or fills its screen keeps its place and size from before in this
// property (QRect): the layout records such a window there (a fullscreen one with its flag), so it
// comes back where it was, and leaving fullscreen after a restart gives that place back, rather
// than a plain window over the whole screen, which a frameless one could not shrink again.
inline constexpr char kNormalGeometryProperty[] = "normal_geometry";

// Keeps the window's place as its normal one unless it is maximised or fullscreen already.
void keep_normal_geometry(QWindow* window);

// Keeps the normal place of a window that a window manager may maximise: a place is taken once it
// has held for a moment, since the manager's new size can reach the window before its new state.
void follow_normal_geometry(QWindow* window);

class QtScreenPort final : public ScreenPort {
public:
    explicit QtScreenPort(std::array<Weak<QQuickWindow>, 16> windows);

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
