#pragma once
// Every window of the program loaded as at start and filled as in a busy show: six decks playing
// long titles, labelled and unlabelled cues, a 60-line cue script, 32 audio channels and 24
// audio and MIDI devices, a Set List, a chat. What is filled goes through the program's own
// row models and window ports where they exist.
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "app/shell/script_editor_actions.h"
#include "app/shell/window_set.h"
#include "six_decks.h"

class QQmlEngine;

namespace nv::window_check {

// The values a person or a track brings in (titles, artists, cue labels, set list titles), which
// windows may elide. Every other text is the program's own and shows whole.
struct ShowValues {
    std::array<QString, 6> titles;
    std::array<QString, 6> artists;
    QStringList cue_labels;
};
const ShowValues& show_values();

// True when `text` holds one of the show's values above.
bool is_show_value(const QString& text);

class FullShow {
public:
    explicit FullShow(QQmlEngine& engine);
    ~FullShow();

    shell::WindowSet& windows() { return *set_; }
    // Moves the decks on (timecodes, beats, waveform pictures), as the refresh does.
    void advance(double seconds);

private:
    void fill_decks();
    void fill_cue_list();
    void fill_setlist();
    void fill_chat();
    void fill_settings();
    void fill_script_editor();
    void fill_cue_editor();
    void fill_small_windows();

    std::unique_ptr<shell::WindowSet> set_;
    std::vector<std::unique_ptr<tools::SixDecks>> decks_;
    std::shared_ptr<shell::ScriptEditorPorts> script_editor_;
};

}  // namespace nv::window_check
