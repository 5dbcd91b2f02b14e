#pragma once
// Six simulated decks for the main window's screenshots and frame benchmark: tracks, tempos,
// running timecodes, beats, play positions, overview and waveform pictures, written into a
// window's bridge the way the program's refresh writes them.
#include <QImage>
#include <QSize>
#include <array>
#include <vector>

#include "controller/app_bridge.h"

namespace nv::tools {

class SixDecks {
public:
    // Fills the bridge's rows, the source list, the project name and the live deck.
    explicit SixDecks(controller::AppBridge& bridge);

    // Moves every deck on to time `seconds` (timecode, beat, progress, show timecode and the
    // refresh clock) and, when `pictures` is set, hands each deck a new waveform
    // picture of `waveform_size`. The pictures are drawn once per size (a second of them at 60
    // per second), as a renderer elsewhere would.
    void advance(double seconds, bool pictures, QSize waveform_size);
    // Deck `deck`'s play position in seconds after the last advance.
    double position(std::size_t deck) const { return positions_.at(deck); }

private:
    void draw_pictures(QSize size);

    std::array<std::vector<QImage>, 6> pictures_;
    QSize pictures_size_;
    controller::AppBridge& bridge_;
    std::array<double, 6> lengths_{};
    std::array<double, 6> starts_{};
    std::array<double, 6> positions_{};
};

// "hh:mm:ss:ff" at 25 frames.
QString timecode_text(double seconds);

}  // namespace nv::tools
