#pragma once
// One deck's scrolling waveform, drawn straight into the window with scene-graph geometry: the
// track's line chunks are uploaded once and only those in view sit in the tree; a frame changes
// the materials' uniforms and the overlay and loop vertices. The picture is cpu_raster's.
// Under the software scene graph (no shaders there) the view draws cpu_raster itself, glow
// included, into an image node that changes only when the picture does; the window's views draw
// side by side on pool threads while it syncs, and over an opaque black cell the image is opaque.
#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QQuickItem>
#include <atomic>
#include <cmath>

#include "waveform/quick/waveform_bank.h"

namespace nv::waveform::quick {

class WaveformView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(nv::waveform::quick::WaveformBank* bank READ bank WRITE setBank NOTIFY bankChanged)
    Q_PROPERTY(int deck READ deck WRITE setDeck NOTIFY deckChanged)
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(Part part READ part WRITE setPart NOTIFY partChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(bool ease READ ease WRITE setEase NOTIFY easeChanged)
    Q_PROPERTY(bool overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
    Q_PROPERTY(bool loopAbove READ loopAbove WRITE setLoopAbove NOTIFY loopAboveChanged)
    Q_PROPERTY(double trackLength READ trackLength NOTIFY trackLengthChanged)
    Q_PROPERTY(QPointF viewWindow READ viewWindow NOTIFY viewWindowChanged)
    Q_PROPERTY(bool rastered READ rastered NOTIFY rasteredChanged)

public:
    // Scene: everything. Loop: the loop region alone, drawn sharp above a scene that goes through
    // a glow chain. A Loop view never owns the deck's renderer.
    enum Part { Scene, Loop };
    Q_ENUM(Part)

    explicit WaveformView(QQuickItem* parent = nullptr);
    ~WaveformView() override;

    WaveformBank* bank() const { return bank_; }
    void setBank(WaveformBank* bank);
    int deck() const { return deck_; }
    void setDeck(int deck);
    // The deck's time in seconds, given to the renderer as its target every frame; a negative
    // value (or NaN) leaves the target to whoever sets it on the bank.
    double position() const { return position_; }
    void setPosition(double seconds);
    Part part() const { return part_; }
    void setPart(Part part);
    // The cue editor's own zoom (at least 0.01); NaN or negative leaves the renderer's zoom alone.
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    // False: the playhead stands at the position at once (the cue editor does not glide).
    bool ease() const { return ease_; }
    void setEase(bool ease);
    // False: no centre line and no playhead.
    bool overlay() const { return overlay_; }
    void setOverlay(bool overlay);
    // True: a Loop view above draws the loop region, so this scene (blurred by a glow chain)
    // leaves it out. False: the scene draws it itself, glow or not.
    bool loopAbove() const { return loop_above_; }
    void setLoopAbove(bool above);
    // Seconds from the first to the last peak of the loaded track; 0 without one.
    double trackLength() const { return track_length_; }
    // The visible time window as drawn: x the centre, y the span, in seconds; (0, 0) without a
    // track. What the deck rows' waveform_view publishes.
    QPointF viewWindow() const { return view_window_; }
    // True in a window whose scene graph is the software one: the picture, glow and loop
    // included, comes from the CPU rasteriser, and no effect chain is wanted above it.
    bool rastered() const { return rastered_; }

signals:
    void bankChanged();
    void deckChanged();
    void positionChanged();
    void partChanged();
    void zoomChanged();
    void easeChanged();
    void overlayChanged();
    void loopAboveChanged();
    void trackLengthChanged();
    void viewWindowChanged();
    void rasteredChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    struct Frame;
    enum class Taken { Frame, Nothing, Busy };
    // The renderer's next frame for this view's size; Busy when another thread holds it.
    Taken take_frame(Frame& f);
    QSGNode* update_raster_node(QSGNode* old);
    void finish_raster();
    void follow_window(QQuickWindow* window);
    void update_lifecycle();
    void release();
    void want_frames(bool on);
    void set_track_values(double length, QPointF window);
    std::size_t deck_index() const { return static_cast<std::size_t>(deck_); }

    QPointer<WaveformBank> bank_;
    QPointer<QQuickWindow> window_;
    int deck_ = 0;
    double position_ = -1.0;
    Part part_ = Scene;
    double zoom_ = -1.0;
    bool ease_ = true;
    bool overlay_ = true;
    bool loop_above_ = false;
    double track_length_ = 0.0;
    QPointF view_window_;
    bool rastered_ = false;
    bool owns_renderer_ = false;
    bool scene_graph_ready_ = false;
    std::uint64_t seen_redraw_ = 0;
    QPointer<QQuickWindow> paced_window_;           // whose pacer updates this view while the playhead eases
    std::atomic<std::int64_t> pacer_period_us_{0};  // its period then, read while the scene graph syncs
    QMetaObject::Connection window_connections_[4];
    // The image node whose picture a pool thread rasters during this sync; set once it is done.
    QSGNode* rastering_ = nullptr;
    QMetaObject::Connection bank_connection_;
};

// Registers the Nembra.Waveform QML module (WaveformView, WaveformBank, GlowWaveform).
void register_qml_types();

}  // namespace nv::waveform::quick
