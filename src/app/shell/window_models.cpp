#include "app/shell/window_models.h"

#include "controller/source_hint.h"

namespace nv::shell {
namespace {

using controller::AppBridge;

}  // namespace

void init_window_models(WindowSet& set) {
    set.bridge(WindowId::Main)->init_deck_models();
    set.bridge(WindowId::Monitor)->init_deck_models();
    for (std::size_t i = 0; i < kDeckWindowCount; ++i) {
        set.bridge(deck_window_id(i))->init_deck_models();
        set.window(deck_window_id(i))->setProperty("deck_index", static_cast<int>(i));
    }
}

void push_display_options(WindowSet& set, const settings::Settings& s) {
    // The framed windows' flags follow float_on_top, so Apply needs no restart for it; the
    // frameless ones (deck windows, cue display, overlay) are meant to sit over others always.
    for (const WindowId id : {WindowId::Main, WindowId::CueList, WindowId::Setlist})
        set.window(id)->setProperty("float_on_top", s.float_on_top);
    set.bridge(WindowId::Main)->set_deck_option_a(s.deck_cue_lists);
    std::vector<WindowId> counted{WindowId::Main, WindowId::Monitor, WindowId::MidiMapping, WindowId::CueEditor,
                                  WindowId::ControlPad};
    for (std::size_t i = 0; i < kDeckWindowCount; ++i) counted.push_back(deck_window_id(i));
    for (const WindowId id : counted) {
        AppBridge* b = set.bridge(id);
        b->set_two_deck_mode(s.two_decks_mode);
        b->set_deck_count(s.deck_count == 6 ? 6 : 4);
        if (id != WindowId::MidiMapping && id != WindowId::CueEditor && id != WindowId::ControlPad)
            b->set_deck_option_b(s.waveform_cues);
    }
    // The windows with source pickers say where senders send until one is heard.
    const QString hint = QString::fromStdString(controller::source_hint_text(s.ip, s.port));
    set.bridge(WindowId::Main)->set_source_hint(hint);
    for (std::size_t i = 0; i < kDeckWindowCount; ++i) set.bridge(deck_window_id(i))->set_source_hint(hint);
}

}  // namespace nv::shell
