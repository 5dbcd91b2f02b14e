#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include "controller/cue_row_model.h"
#include "controller/notify_value.h"

namespace nv::controller {

// The values of one deck that the windows show. One object per deck row, each value with its own
// change signal, so writing deck d's title re-evaluates only the bindings that read that title.
// Which AppBridge list each value stands for: the table in app_bridge.h.
class DeckState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE set_title NOTIFY titleChanged)
    Q_PROPERTY(QString artist READ artist WRITE set_artist NOTIFY artistChanged)
    Q_PROPERTY(QString album READ album WRITE set_album NOTIFY albumChanged)
    Q_PROPERTY(QString setlist_time READ setlist_time WRITE set_setlist_time NOTIFY setlist_timeChanged)
    Q_PROPERTY(QString timecode READ timecode WRITE set_timecode NOTIFY timecodeChanged)
    Q_PROPERTY(int beat READ beat WRITE set_beat NOTIFY beatChanged)
    Q_PROPERTY(double bpm READ bpm WRITE set_bpm NOTIFY bpmChanged)
    Q_PROPERTY(double progress READ progress WRITE set_progress NOTIFY progressChanged)
    Q_PROPERTY(double highlight_level READ highlight_level WRITE set_highlight_level NOTIFY highlight_levelChanged)
    Q_PROPERTY(double fader_level READ fader_level WRITE set_fader_level NOTIFY fader_levelChanged)
    Q_PROPERTY(int filter_index READ filter_index WRITE set_filter_index NOTIFY filter_indexChanged)
    Q_PROPERTY(int player_index READ player_index WRITE set_player_index NOTIFY player_indexChanged)
    // The sender the deck follows as its picker names it ("Local" or an address, "" none), listed
    // by the picker also while it is not among the senders heard; and "127.0.0.3 / 1: not heard
    // since 21:04:10" while that sender is quiet, else "".
    Q_PROPERTY(QString source_text READ source_text WRITE set_source_text NOTIFY source_textChanged)
    Q_PROPERTY(QString heard_note READ heard_note WRITE set_heard_note NOTIFY heard_noteChanged)
    // The track's cues from the project's list, and those cached from the sender: models refilled
    // in place, so a recorded cue adds one row and the views keep the items of the others.
    Q_PROPERTY(nv::controller::CueRowModel* cue_rows READ cue_rows CONSTANT)
    Q_PROPERTY(nv::controller::CueRowModel* cached_cue_rows READ cached_cue_rows CONSTANT)
    Q_PROPERTY(QImage overview_image READ overview_image WRITE set_overview_image NOTIFY overview_imageChanged)
    Q_PROPERTY(QImage waveform_image READ waveform_image WRITE set_waveform_image NOTIFY waveform_imageChanged)
    // x: the time in seconds at the centre of the waveform view, y: the span in seconds it shows.
    Q_PROPERTY(QPointF waveform_view READ waveform_view WRITE set_waveform_view NOTIFY waveform_viewChanged)
    // The deck panel's waveform box in logical pixels, written by the panel; the renderer draws at it.
    Q_PROPERTY(QSizeF waveform_size READ waveform_size WRITE set_waveform_size NOTIFY waveform_sizeChanged)

public:
    explicit DeckState(QObject* parent = nullptr)
        : QObject(parent), cue_rows_(new CueRowModel(this)), cached_cue_rows_(new CueRowModel(this)) {}

    CueRowModel* cue_rows() const { return cue_rows_; }
    CueRowModel* cached_cue_rows() const { return cached_cue_rows_; }

    NV_NOTIFY_VALUE(QString, title)
    NV_NOTIFY_VALUE(QString, artist)
    NV_NOTIFY_VALUE(QString, album)
    NV_NOTIFY_VALUE(QString, setlist_time)
    NV_NOTIFY_VALUE(QString, timecode)
    NV_NOTIFY_VALUE(int, beat)
    NV_NOTIFY_VALUE(double, bpm)
    NV_NOTIFY_VALUE(double, progress)
    NV_NOTIFY_VALUE(double, highlight_level)
    NV_NOTIFY_VALUE(double, fader_level)
    NV_NOTIFY_VALUE(int, filter_index)
    NV_NOTIFY_VALUE(int, player_index)
    NV_NOTIFY_VALUE(QString, source_text)
    NV_NOTIFY_VALUE(QString, heard_note)
    NV_NOTIFY_VALUE(QImage, overview_image)
    NV_NOTIFY_VALUE(QImage, waveform_image)
    NV_NOTIFY_VALUE(QPointF, waveform_view)
    NV_NOTIFY_VALUE(QSizeF, waveform_size)

signals:
    void titleChanged();
    void artistChanged();
    void albumChanged();
    void setlist_timeChanged();
    void timecodeChanged();
    void beatChanged();
    void bpmChanged();
    void progressChanged();
    void highlight_levelChanged();
    void fader_levelChanged();
    void filter_indexChanged();
    void player_indexChanged();
    void source_textChanged();
    void heard_noteChanged();
    void overview_imageChanged();
    void waveform_imageChanged();
    void waveform_viewChanged();
    void waveform_sizeChanged();

private:
    QString title_, artist_, album_, setlist_time_, source_text_, heard_note_;
    QString timecode_ = QStringLiteral("00:00:00:00");
    int beat_ = 0;
    double bpm_ = 0.0, progress_ = 0.0, highlight_level_ = 0.0, fader_level_ = 0.0;
    // Nothing chosen until the program says so: the dropdowns show an empty face.
    int filter_index_ = -1, player_index_ = -1;
    CueRowModel* cue_rows_;
    CueRowModel* cached_cue_rows_;
    QImage overview_image_, waveform_image_;
    QPointF waveform_view_;
    QSizeF waveform_size_;
};

}  // namespace nv::controller
