#include "waveform/quick/waveform_bank.h"

#include <chrono>

#include "waveform/load_log.h"

namespace nv::waveform::quick {

WaveformBank::WaveformBank(WaveformRenderers bank, QObject* parent) : QObject(parent), bank_(std::move(bank)) {}

std::int64_t WaveformBank::now_ns() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WaveformBank::set_style(const RendererStyle& style) {
    const bool glow_changed = style.glow != style_.glow;
    style_ = style;
    apply_style(bank_, style);
    if (glow_changed) emit styleChanged();
    requestRedraw();
}

void WaveformBank::requestRedraw() {
    ++redraw_serial_;
    emit redrawRequested();
}

void WaveformBank::setup_deck(std::size_t deck) {
    if (deck >= kDecks) return;
    // A second view of the deck (the other arrangement's, made before the first one goes) draws
    // from the renderer the deck has.
    if (holders_[deck]++ > 0) {
        requestRedraw();
        return;
    }
    bank_.create_renderer(deck);
    if (const auto error = bank_.reload_waveform(deck)) {
        const auto at = reload_message_.find("%1");
        const std::string message = at == std::string::npos ? reload_message_
                                                            : reload_message_.substr(0, at) + std::to_string(deck + 1) +
                                                                  reload_message_.substr(at + 2);
        log_load_failure(message, *error, deck);
    }
    bank_.with_renderer(deck, [&](WaveformRenderer& r) {
        apply_style(r, style_);
        if (const auto& kept = kept_[deck]) {
            r.zoom = kept->zoom;
            r.static_mode = kept->static_mode;
        }
        if (static_mode_) r.static_mode = *static_mode_;
    });
    requestRedraw();
}

void WaveformBank::keep_static_mode(bool on) { static_mode_ = on; }

void WaveformBank::teardown_deck(std::size_t deck) {
    if (deck >= kDecks || holders_[deck] == 0) return;
    if (--holders_[deck] > 0) return;
    bank_.with_renderer(deck, [&](WaveformRenderer& r) { kept_[deck] = Kept{r.zoom, r.static_mode}; });
    bank_.release_renderer(deck);
}

}  // namespace nv::waveform::quick
