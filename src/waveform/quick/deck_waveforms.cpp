#include "waveform/quick/deck_waveforms.h"

namespace nv::waveform::quick {
namespace {

std::optional<deck::WaveformError> to_port(const std::optional<waveform::LoadError>& e) {
    if (!e) return std::nullopt;
    return deck::WaveformError{e->kind == waveform::ErrorKind::NotFound, e->text};
}

}  // namespace

std::optional<std::pair<waveform::WaveformRenderers*, std::size_t>> BankDeckWaveforms::slot(deck::WaveformBank bank,
                                                                                            std::size_t index) {
    if (bank == deck::WaveformBank::CueEditor) return std::pair{&banks_.cue_editor, std::size_t{0}};
    if (index >= waveform::kDecks) return std::nullopt;
    switch (bank) {
        case deck::WaveformBank::Main:
            return std::pair{&banks_.main, index};
        case deck::WaveformBank::Monitor:
            return std::pair{&banks_.monitor, index};
        default:
            return std::pair{&banks_.deck_windows[index], index};
    }
}

std::optional<deck::WaveformError> BankDeckWaveforms::load(deck::WaveformBank bank, std::size_t index,
                                                           const std::string& key) {
    const auto s = slot(bank, index);
    if (!s) return std::nullopt;
    return to_port(s->first->load_waveform(s->second, key));
}

std::optional<deck::WaveformError> BankDeckWaveforms::reload(deck::WaveformBank bank, std::size_t index) {
    const auto s = slot(bank, index);
    if (!s) return std::nullopt;
    return to_port(s->first->reload_waveform(s->second));
}

void BankDeckWaveforms::reload_beatgrid(deck::WaveformBank bank, std::size_t index) {
    if (const auto s = slot(bank, index)) s->first->reload_beatgrid(s->second);
}

void BankDeckWaveforms::set_loop(deck::WaveformBank bank, std::size_t index, const deck::LoopRegion& loop) {
    const auto s = slot(bank, index);
    if (!s) return;
    s->first->set_loop_region(s->second, loop.shown, loop.start, loop.end);
    if (redraw_) redraw_(bank);
}

void BankDeckWaveforms::cue_editor_arrival(const std::string& key, bool waveform) {
    if (editor_) editor_->data_arrived(key, waveform);
}

std::optional<std::size_t> BankDeckWaveforms::cue_editor_linked_deck() const {
    return editor_ ? editor_->linked_deck() : std::nullopt;
}

void BankDeckWaveforms::cue_editor_redraw() {
    if (editor_) editor_->redraw();
}

}  // namespace nv::waveform::quick
