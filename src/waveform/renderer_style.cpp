#include "waveform/renderer_style.h"

namespace nv::waveform {

RendererStyle renderer_style(const settings::Settings& s) {
    RendererStyle style;
    style.shader = s.waveform_shader.value_or(0);
    if (s.hsv) style.hsv = Hsv{s.hsv->h, s.hsv->s, s.hsv->v};
    style.glow = s.glow;
    return style;
}

void apply_style(WaveformRenderers& bank, const RendererStyle& style) {
    bank.set_shader(style.shader);
    if (style.hsv) bank.set_hsv(style.hsv->h, style.hsv->s, style.hsv->v);
    bank.set_glow(style.glow);
}

void apply_style(WaveformRenderer& r, const RendererStyle& style) {
    r.shader_index = style.shader;
    if (style.hsv) r.hsv = *style.hsv;
    r.glow = style.glow;
}

}  // namespace nv::waveform
