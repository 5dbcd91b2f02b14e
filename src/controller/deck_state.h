#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QVariantList>

#include "controller/notify_value.h"

namespace nv::controller {

// The values of one deck that the windows show. One object per deck row, each value with its own
// change signal, so writing deck d's title re-evaluates only the bindings that read that title.
class DeckState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE set_title NOTIFY titleChanged)
    Q_PROPERTY(QString artist READ artist WRITE set_artist NOTIFY artistChanged)
    Q_PROPERTY(QString album READ album WRITE set_album NOTIFY albumChanged)
    Q_PROPERTY(QString setlist_time READ setlist_time WRITE set_setlist_time NOTIFY setlist_timeChanged)
    Q_PROPERTY(QString timecode READ timecode WRITE set_timecode NOTIFY timecodeChanged)
    Q_PROPERTY(int flag READ flag WRITE set_flag NOTIFY flagChanged)
    Q_PROPERTY(double value_a READ value_a WRITE set_value_a NOTIFY value_aChanged)
    Q_PROPERTY(double value_b READ value_b WRITE set_value_b NOTIFY value_bChanged)
    Q_PROPERTY(double fader_level READ fader_level WRITE set_fader_level NOTIFY fader_levelChanged)
    Q_PROPERTY(QPoint pair_a READ pair_a WRITE set_pair_a NOTIFY pair_aChanged)
    Q_PROPERTY(QPoint pair_b READ pair_b WRITE set_pair_b NOTIFY pair_bChanged)
    Q_PROPERTY(QVariantList cue_list READ cue_list WRITE set_cue_list NOTIFY cue_listChanged)
    Q_PROPERTY(QVariantList cached_cue_list READ cached_cue_list WRITE set_cached_cue_list NOTIFY
                   cached_cue_listChanged)
    Q_PROPERTY(QImage overview_image READ overview_image WRITE set_overview_image NOTIFY overview_imageChanged)
    Q_PROPERTY(QImage waveform_image READ waveform_image WRITE set_waveform_image NOTIFY waveform_imageChanged)
    // x: the time in seconds at the centre of the waveform view, y: the span in seconds it shows.
    Q_PROPERTY(QPointF waveform_view READ waveform_view WRITE set_waveform_view NOTIFY waveform_viewChanged)

public:
    explicit DeckState(QObject* parent = nullptr) : QObject(parent) {}

    NV_NOTIFY_VALUE(QString, title)
    NV_NOTIFY_VALUE(QString, artist)
    NV_NOTIFY_VALUE(QString, album)
    NV_NOTIFY_VALUE(QString, setlist_time)
    NV_NOTIFY_VALUE(QString, timecode)
    NV_NOTIFY_VALUE(int, flag)
    NV_NOTIFY_VALUE(double, value_a)
    NV_NOTIFY_VALUE(double, value_b)
    NV_NOTIFY_VALUE(double, fader_level)
    NV_NOTIFY_VALUE(QPoint, pair_a)
    NV_NOTIFY_VALUE(QPoint, pair_b)
    NV_NOTIFY_VALUE(QVariantList, cue_list)
    NV_NOTIFY_VALUE(QVariantList, cached_cue_list)
    NV_NOTIFY_VALUE(QImage, overview_image)
    NV_NOTIFY_VALUE(QImage, waveform_image)
    NV_NOTIFY_VALUE(QPointF, waveform_view)

signals:
    void titleChanged();
    void artistChanged();
    void albumChanged();
    void setlist_timeChanged();
    void timecodeChanged();
    void flagChanged();
    void value_aChanged();
    void value_bChanged();
    void fader_levelChanged();
    void pair_aChanged();
    void pair_bChanged();
    void cue_listChanged();
    void cached_cue_listChanged();
    void overview_imageChanged();
    void waveform_imageChanged();
    void waveform_viewChanged();

private:
    QString title_, artist_, album_, setlist_time_;
    QString timecode_ = QStringLiteral("00:00:00:00");
    int flag_ = 0;
    double value_a_ = 0.0, value_b_ = 0.0, fader_level_ = 0.0;
    QPoint pair_a_, pair_b_;
    QVariantList cue_list_, cached_cue_list_;
    QImage overview_image_, waveform_image_;
    QPointF waveform_view_;
};

}  // namespace nv::controller
