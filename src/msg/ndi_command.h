#pragma once
// Commands to the NDI sender thread. Deck fields are indexes 0-5 (deck 1 is 0); the thread
// ignores loads and drops texts for an index of 6 or more.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace nv::msg {

namespace ndi_command {

// Frame rate and frame size of the stream.
struct SetOutputFormat {
    double fps = 30.0;
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
};
// Load the deck's cached waveform for the key, then its beatgrid and cues.
struct LoadWaveform {
    std::uint64_t deck = 0;
    std::string hash;
};
struct LoadBeatgrid {
    std::uint64_t deck = 0;
    std::vector<std::uint8_t> hash;  // bytes of the key text
};
struct LoadCues {
    std::uint64_t deck = 0;
    std::vector<std::uint8_t> hash;
};
// The full monitor layout instead of the plain waveforms.
struct SetFullUi {
    bool full_ui = false;
};
// Seconds of track one waveform row shows.
struct SetWindowSeconds {
    float seconds = 4.0f;
};
struct SetDeckText {
    std::uint64_t deck = 0;
    std::string title;
    std::string artist;
};
struct SetEnabled {
    bool enabled = false;
};
struct Shutdown {};

}  // namespace ndi_command

using NdiCommand = std::variant<ndi_command::SetOutputFormat, ndi_command::LoadWaveform, ndi_command::LoadBeatgrid,
                                ndi_command::LoadCues, ndi_command::SetFullUi, ndi_command::SetWindowSeconds,
                                ndi_command::SetDeckText, ndi_command::SetEnabled, ndi_command::Shutdown>;

}  // namespace nv::msg
