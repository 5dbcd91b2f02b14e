#pragma once

class QQmlEngine;

namespace nv::ui {

// Registers the two built-in fonts under the names the widgets use: "7-Segment" and "D-DIN Exp".
// Safe to call more than once.
void register_fonts();

// Before the application exists: the basic render loop, and windows without a depth or stencil
// buffer. The windows are flat and clip only to upright rectangles (scissors), so neither buffer
// changes a pixel, while clearing them costs a software renderer a good part of each frame. A
// variable already set stands.
void set_render_environment();

// Prepares an engine for our windows: finds the Nembra.Ui module, knows the tinted icons and never
// touches the network. How the windows draw is start-up's choice, made before the first window.
void prepare_engine(QQmlEngine& engine);

}  // namespace nv::ui
