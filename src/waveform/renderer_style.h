#pragma once
// The waveform style the settings give every bank: shader index (0 when unset), the HSV colour
// (applied only when set) and glow. Applied whenever settings are applied and again to each
// renderer a window creates, since a new renderer starts from the defaults.
#include <cstdint>
#include <optional>

#include "settings/settings.h"
#include "waveform/bank.h"

namespace nv::waveform {

struct RendererStyle {
    std::int32_t shader = 0;
    std::optional<Hsv> hsv;
    bool glow = false;
    bool operator==(const RendererStyle&) const = default;
};

RendererStyle renderer_style(const settings::Settings& s);
// Every present renderer of the bank.
void apply_style(WaveformRenderers& bank, const RendererStyle& style);
// One renderer (a window's setup).
void apply_style(WaveformRenderer& r, const RendererStyle& style);

}  // namespace nv::waveform
