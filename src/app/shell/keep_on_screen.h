#pragma once
// A window opened for the first time lies on its screen: wherever the window system put it, its
// frame is brought inside the screen's work area, shrunk first where it is larger than the area.
#include <QRect>
#include <QWindow>

namespace nv::shell {

// The top-left corner that puts `frame` inside `area` with the least travel; a frame larger than
// the area keeps to its top-left edge.
QPoint fitted_corner(const QRect& frame, const QRect& area);

// The content size that makes `frame` (around `content`) no larger than `area`, never below the
// window's `minimum`.
QSize fitted_size(const QRect& frame, const QSize& content, const QSize& minimum, const QRect& area);

// Looks at a window just shown, and again while a window manager frames and places it (its frame
// is known only then), shrinks it where its frame is larger than the screen and moves it by its
// content's corner where its frame reaches off the screen.
// A fullscreen or maximised window is left alone.
void keep_on_screen(QWindow* window);

}  // namespace nv::shell
