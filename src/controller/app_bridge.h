#pragma once

#include <QImage>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <limits>
#include <map>
#include <vector>

#include "controller/cue_row.h"
#include "controller/deck_state.h"
#include "controller/notify_value.h"

namespace nv::controller {

enum class DeckText { Title, Artist, Album, SetlistTime, Timecode };
enum class DeckCues { Project, Cached };

// The one object through which a window's components talk to the program. The program writes the
// properties and listens to the callback signals; components read the properties and emit the
// signals. One instance per window; per-deck values live in the DeckState rows.
//
// What each list and value holds, by the name the program's code and docs use for it:
//   per deck (DeckState row d = deck d + 1; a missing row reads as the default)
//   deck_titles / deck_artists / deck_albums    title / artist / album
//   deck_setlist_times (= deck_lengths)         setlist_time: the track's start in the setlist as
//                                               timecode text, "" when under one frame
//   deck_timecodes                              timecode: elapsed or remaining text
//   deck_states (= deck_flags, deck_beats)      beat: beat in the bar 1-4, 0 = none
//   deck_bpms (= deck_values_a)                 bpm: tempo, <= 0 = none
//   deck_progress (= deck_values_b,             progress: played part 0-1
//     deck_positions)
//   deck_highlight_levels                       highlight_level: 0-1, the panel's red border
//   deck_fader_levels                           fader_level: 0-1
//   deck_filter_indices (= deck_numbers_a)      filter_index: row of filter_choices, -1 none
//   deck_sources (= deck_numbers_b)             player_index: player number - 1, -1 none
//   deck_cue_lists / deck_cached_cue_lists      cue_rows / cached_cue_rows: CueRowModel
//   deck_overview_images / deck_waveform_images overview_image / waveform_image
//   deck_view_windows (= deck_pairs_b)          waveform_view: x centre, y span, in seconds
//   deck_waveform_sizes (= deck_pairs_a,        waveform_size: the panel's waveform box, written
//     waveform_sizes)                           by the panel, read by the renderer
//   per window
//   sources                                     filter_choices: the data-source choices
//   live_deck                                   live_deck: number of the live deck, 0 = none
//   cue lists shown                             deck_option_a: the grid card's cue list
//   cues on the waveform                        deck_option_b: the waveform's cue marks
//   on air                                      live
//   refresh clock                               tick_time: the refresh tick's time in ms, written
//                                               by each tick that moves a deck and by each tick
//                                               while on air; NaN until then. The On Air pulse and
//                                               the beat fade step with it, so they draw no frames
//                                               between the tick's own
//   show timecode                               timecode_text
//   show clock                                  clock_text / clock_lit: what the window's clocks
//                                               show, and whether in the on-air colour (below)
//   shown decks                                 visible_deck_count: 2 in two-deck mode, else deck_count
//   mixer source row                            mixer_choice_index: row of filter_choices, -1 none
//   where senders send                          source_hint: what the deck area and its source
//                                               pickers say while filter_choices is empty (the
//                                               listener's address and port)
//   project file notices                        project_not_saved: why the last write of
//                                               project.ods failed, "" once one succeeds;
//                                               project_open_elsewhere: said while LibreOffice
//                                               has it open; project_dropped: what a write
//                                               let go of a person's additions and where the
//                                               copy is; project_held: while the file cannot
//                                               be read, why, and that the program keeps its
//                                               changes; project_conflict: the last merge that
//                                               let a change go (which cue, whose value stayed,
//                                               where the other is); the main window shows all
//                                               five in either layout
//   cue display (the main window's and the Cue Window's)
//   cue_text                                    label of the next cue ("" for a cue without one)
//   cue_number                                  countdown: whole beats or seconds left, shown + 1;
//                                               -1 with an empty cue_text = no cue ahead
//   cue_flag                                    the countdown counts beats, else seconds
//   cue_message                                 label of the cue that fired last (Cue Window)
//   cue_message_serial                          count of fired cues, one per cue_message write
class AppBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(int mixer_index READ mixer_index WRITE set_mixer_index NOTIFY mixer_indexChanged)
    Q_PROPERTY(QStringList filter_choices READ filter_choices WRITE set_filter_choices NOTIFY filter_choicesChanged)
    Q_PROPERTY(bool cue_flag READ cue_flag WRITE set_cue_flag NOTIFY cue_flagChanged)
    Q_PROPERTY(int cue_number READ cue_number WRITE set_cue_number NOTIFY cue_numberChanged)
    Q_PROPERTY(int cue_message_serial READ cue_message_serial NOTIFY cue_message_serialChanged)
    Q_PROPERTY(QString cue_text READ cue_text WRITE set_cue_text NOTIFY cue_textChanged)
    Q_PROPERTY(int current_month READ current_month WRITE set_current_month NOTIFY current_monthChanged)
    Q_PROPERTY(QString timecode_text READ timecode_text WRITE set_timecode_text NOTIFY timecode_textChanged)
    Q_PROPERTY(int deck_count READ deck_count WRITE set_deck_count NOTIFY deck_countChanged)
    Q_PROPERTY(bool deck_option_a READ deck_option_a WRITE set_deck_option_a NOTIFY deck_option_aChanged)
    Q_PROPERTY(QString cue_message READ cue_message WRITE set_cue_message NOTIFY cue_messageChanged)
    Q_PROPERTY(bool live READ live WRITE set_live NOTIFY liveChanged)
    Q_PROPERTY(double tick_time READ tick_time WRITE set_tick_time NOTIFY tick_timeChanged)
    Q_PROPERTY(
        int mixer_choice_index READ mixer_choice_index WRITE set_mixer_choice_index NOTIFY mixer_choice_indexChanged)
    Q_PROPERTY(int mixer_assignment_index READ mixer_assignment_index WRITE set_mixer_assignment_index NOTIFY
                   mixer_assignment_indexChanged)
    Q_PROPERTY(double aux_number READ aux_number WRITE set_aux_number NOTIFY aux_numberChanged)
    Q_PROPERTY(QString project_name READ project_name WRITE set_project_name NOTIFY project_nameChanged)
    Q_PROPERTY(bool two_deck_mode READ two_deck_mode WRITE set_two_deck_mode NOTIFY two_deck_modeChanged)
    Q_PROPERTY(int visible_deck_count READ visible_deck_count NOTIFY visible_deck_countChanged)
    Q_PROPERTY(bool deck_option_b READ deck_option_b WRITE set_deck_option_b NOTIFY deck_option_bChanged)
    Q_PROPERTY(int live_deck READ live_deck WRITE set_live_deck NOTIFY live_deckChanged)
    Q_PROPERTY(int deck_rows READ deck_rows NOTIFY deck_rowsChanged)
    // The Chat window's recipients ("Everyone", then the known sources).
    Q_PROPERTY(QStringList chat_recipients READ chat_recipients WRITE set_chat_recipients NOTIFY chat_recipientsChanged)
    Q_PROPERTY(QString source_hint READ source_hint WRITE set_source_hint NOTIFY source_hintChanged)
    Q_PROPERTY(QString project_not_saved READ project_not_saved WRITE set_project_not_saved NOTIFY
                   project_not_savedChanged)
    Q_PROPERTY(QString project_dropped READ project_dropped WRITE set_project_dropped NOTIFY project_droppedChanged)
    Q_PROPERTY(QString project_open_elsewhere READ project_open_elsewhere WRITE set_project_open_elsewhere NOTIFY
                   project_open_elsewhereChanged)
    Q_PROPERTY(QString project_held READ project_held WRITE set_project_held NOTIFY project_heldChanged)
    Q_PROPERTY(QString project_conflict READ project_conflict WRITE set_project_conflict NOTIFY project_conflictChanged)
    // The show timecode, lit on air, while the live deck follows a source (or none is live). The
    // outputs hold the last live time when a deck that follows none becomes live: the clock then
    // shows that deck's own time, unlit, never the other deck's as live.
    Q_PROPERTY(QString clock_text READ clock_text NOTIFY clock_textChanged)
    Q_PROPERTY(bool clock_lit READ clock_lit NOTIFY clock_litChanged)

public:
    static constexpr int kDeckRows = 6;

    explicit AppBridge(QObject* parent = nullptr);

    NV_NOTIFY_VALUE(int, mixer_index)
    NV_NOTIFY_VALUE(QStringList, filter_choices)
    NV_NOTIFY_VALUE(bool, cue_flag)
    NV_NOTIFY_VALUE(int, cue_number)
    NV_NOTIFY_VALUE(QString, cue_text)
    NV_NOTIFY_VALUE(int, current_month)
    NV_NOTIFY_VALUE(QString, timecode_text)
    NV_NOTIFY_VALUE(bool, deck_option_a)
    NV_NOTIFY_VALUE(bool, live)
    NV_NOTIFY_VALUE(double, tick_time)
    NV_NOTIFY_VALUE(int, mixer_choice_index)
    NV_NOTIFY_VALUE(int, mixer_assignment_index)
    NV_NOTIFY_VALUE(double, aux_number)
    NV_NOTIFY_VALUE(QString, project_name)
    NV_NOTIFY_VALUE(bool, deck_option_b)
    NV_NOTIFY_VALUE(int, live_deck)
    NV_NOTIFY_VALUE(QStringList, chat_recipients)
    NV_NOTIFY_VALUE(QString, source_hint)
    NV_NOTIFY_VALUE(QString, project_not_saved)
    NV_NOTIFY_VALUE(QString, project_dropped)
    NV_NOTIFY_VALUE(QString, project_open_elsewhere)
    NV_NOTIFY_VALUE(QString, project_held)
    NV_NOTIFY_VALUE(QString, project_conflict)

    int deck_count() const { return deck_count_; }
    void set_deck_count(int v);
    bool two_deck_mode() const { return two_deck_mode_; }
    void set_two_deck_mode(bool v);
    // 2 in two-deck mode, otherwise deck_count.
    int visible_deck_count() const { return two_deck_mode_ ? 2 : deck_count_; }

    const QString& clock_text() const { return clock_text_; }
    bool clock_lit() const { return clock_lit_; }

    const QString& cue_message() const { return cue_message_; }
    // Every write counts, also an unchanged text: the Cue Window shows each message anew.
    void set_cue_message(const QString& v);
    int cue_message_serial() const { return cue_message_serial_; }

    // Per-deck rows (row 0-5 = decks 1-6). Until init_deck_models runs there are none.
    int deck_rows() const { return static_cast<int>(decks_.size()); }
    Q_INVOKABLE nv::controller::DeckState* deck(int row) const;
    // The live deck's row when that deck follows no source, else nullptr: such a deck has no live
    // time of its own, and every clock shows its own time, not lit.
    const DeckState* sourceless_live_deck() const;
    Q_INVOKABLE void init_deck_models();

    // Row accessors: a missing row reads as empty and swallows writes.
    QString get_deck_text(DeckText list, int row) const;
    void set_deck_text(DeckText list, int row, const QString& text);
    // deck_states: the beat in the bar.
    void set_deck_flag(int row, int flag);
    void set_deck_fader_level(int row, float level);
    void set_deck_waveform_image(int row, const QImage& image);
    CueList deck_cue_list(DeckCues list, int row) const;
    void set_deck_cue_list(DeckCues list, int row, const CueList& rows);

    // Installs the handler of one callback, replacing the one installed before: a window wired
    // twice still runs one handler per call. Callbacks are only ever connected through here.
    template <typename Signal, typename Handler>
    void set_handler(Signal callback, Handler handler) {
        auto& connection = handlers_[QMetaMethod::fromSignal(callback).methodIndex()];
        QObject::disconnect(connection);
        connection = QObject::connect(this, callback, this, std::move(handler));
    }

signals:
    void mixer_indexChanged();
    void filter_choicesChanged();
    void cue_flagChanged();
    void cue_numberChanged();
    void cue_message_serialChanged();
    void cue_textChanged();
    void current_monthChanged();
    void timecode_textChanged();
    void deck_countChanged();
    void deck_option_aChanged();
    void cue_messageChanged();
    void liveChanged();
    void tick_timeChanged();
    void mixer_choice_indexChanged();
    void mixer_assignment_indexChanged();
    void aux_numberChanged();
    void project_nameChanged();
    void two_deck_modeChanged();
    void visible_deck_countChanged();
    void deck_option_bChanged();
    void live_deckChanged();
    void deck_rowsChanged();
    void chat_recipientsChanged();
    void source_hintChanged();
    void project_not_savedChanged();
    void project_droppedChanged();
    void project_open_elsewhereChanged();
    void project_heldChanged();
    void project_conflictChanged();
    void clock_textChanged();
    void clock_litChanged();

    // Callbacks: components emit them, the controller connects handlers. An unconnected one does nothing.
    void apply_settings();
    void add_deck_to_setlist(int deck, const QString& text);
    void add_setlist_entry(const QString& title, const QString& hours, const QString& minutes, const QString& seconds,
                           int deck, const QString& frames);
    void check_for_updates();
    void select_live_deck(int event_id, int second, double value);
    void midi_send_value(int value);
    void start_midi_learn(int action, int deck);
    void open_deck_in_cue_editor(int deck);
    void open_setlist_track_in_cue_editor(const QString& text);
    void popout_deck(int deck);
    void deck_file_action(int cue_id);
    void open_url(const QString& url);
    void record_cue(int deck, const QString& text);
    void regenerate_code();
    void reload_deck(int deck);
    void send_chat(const QString& a, const QString& b, const QString& c);
    void deck_source_selected(int deck, int choice);
    void deck_filter_changed(int deck, const QString& text);
    void waveform_zoom(int deck, double step);
    void live_toggled(bool on);
    void mixer_assignment_changed(int mixer_index, int value);
    void mixer_filter_changed(int mixer_index, const QString& text);
    void project_name_changed(const QString& name);
    void reserved_callback();
    // Set List row edits carry the title the row showed: the edit holds only while the entry does.
    void setlist_track_edited(int row, const QString& text, const QString& shown_track);
    void setlist_time_edited(int row, const QString& hours, const QString& minutes, const QString& seconds,
                             const QString& frames, const QString& shown_track);
    void select_setlist_row(int row);
    void stop_midi_learn();
    void toggle_deck_flag(int deck);
    void waveform_zoom_to(int deck, double factor);

private:
    void emit_visible_if_changed(int before);
    void update_clock();

    std::map<int, QMetaObject::Connection> handlers_;  // by the callback's method index

    int mixer_index_ = 0;
    QStringList filter_choices_;
    bool cue_flag_ = false;
    int cue_number_ = 0;
    int cue_message_serial_ = 0;
    QString cue_text_;
    int current_month_ = 0;
    QString timecode_text_ = QStringLiteral("00:00:00:00");
    int deck_count_ = 4;
    bool deck_option_a_ = true;
    QString cue_message_;
    bool live_ = false;
    double tick_time_ = std::numeric_limits<double>::quiet_NaN();
    int mixer_choice_index_ = -1;
    int mixer_assignment_index_ = -1;
    double aux_number_ = 0.0;
    QString project_name_;
    bool two_deck_mode_ = false;
    bool deck_option_b_ = true;
    int live_deck_ = 0;
    QStringList chat_recipients_;
    QString source_hint_;
    QString project_not_saved_;
    QString project_dropped_;
    QString project_open_elsewhere_;
    QString project_held_;
    QString project_conflict_;
    QString clock_text_ = timecode_text_;
    bool clock_lit_ = false;
    std::vector<DeckState*> decks_;
};

// Makes AppBridge and DeckState known to QML as Nembra.Controller 1.0.
void register_qml_types();

}  // namespace nv::controller
