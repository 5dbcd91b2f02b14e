#pragma once

class QQmlEngine;

namespace nv::ui {

// Registers the two built-in fonts under the names the widgets use: "7-Segment" and "D-DIN Exp".
// Safe to call more than once.
void register_fonts();

// Prepares an engine for our windows: finds the Nembra.Ui module and never touches the network.
void prepare_engine(QQmlEngine& engine);

}  // namespace nv::ui
