#pragma once
// The deck-command handler's waveform port over the windows' renderer banks: the main window's,
// the monitor's, one per deck window and the cue editor's.
#include <array>
#include <functional>
#include <memory>

#include "deck/deck_ports.h"
#include "waveform/bank.h"
#include "waveform/quick/cue_editor_retarget.h"

namespace nv::waveform::quick {

struct WaveformBanks {
    waveform::WaveformRenderers main;
    waveform::WaveformRenderers monitor;
    std::array<waveform::WaveformRenderers, 6> deck_windows;
    waveform::WaveformRenderers cue_editor;
};

class BankDeckWaveforms final : public deck::DeckWaveforms {
public:
    // `editor` may be empty until the cue editor exists. `redraw` has a bank's views draw again:
    // a loop set on a deck that stands still comes with no new position to draw it.
    using Redraw = std::function<void(deck::WaveformBank)>;
    BankDeckWaveforms(WaveformBanks banks, std::shared_ptr<CueEditorRetarget> editor, Redraw redraw = {})
        : banks_(std::move(banks)), editor_(std::move(editor)), redraw_(std::move(redraw)) {}

    std::optional<deck::WaveformError> load(deck::WaveformBank bank, std::size_t index,
                                            const std::string& key) override;
    std::optional<deck::WaveformError> reload(deck::WaveformBank bank, std::size_t index) override;
    void reload_beatgrid(deck::WaveformBank bank, std::size_t index) override;
    void set_loop(deck::WaveformBank bank, std::size_t index, const deck::LoopRegion& loop) override;
    void cue_editor_arrival(const std::string& key, bool waveform) override;
    std::optional<std::size_t> cue_editor_linked_deck() const override;
    void cue_editor_redraw() override;

private:
    // The bank and slot a port call means; none for a deck index above 5.
    std::optional<std::pair<waveform::WaveformRenderers*, std::size_t>> slot(deck::WaveformBank bank,
                                                                             std::size_t index);

    WaveformBanks banks_;
    std::shared_ptr<CueEditorRetarget> editor_;
    Redraw redraw_;
};

}  // namespace nv::waveform::quick
