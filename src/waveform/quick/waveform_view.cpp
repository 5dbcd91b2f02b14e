#include "waveform/quick/waveform_view.h"

#include <QImage>
#include <QJSValue>
#include <QQuickWindow>
#include <QSGClipNode>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "waveform/columns.h"
#include "waveform/cpu_raster.h"
#include "waveform/overlay.h"
#include "waveform/quick/frame_pacer.h"
#include "waveform/quick/materials.h"

void qml_register_types_Nembra_Waveform();

namespace nv::waveform::quick {
namespace {

// The views' pictures are drawn on a few threads of their own, a quarter of the cores at most: on a
// small machine the drawing keeps to about the one core it had on the UI thread and leaves the rest
// to the engine.
QThreadPool& raster_pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 4));
        return p;
    }();
    return *pool;
}

QSGGeometryNode* make_node(QSGGeometry* geometry, QSGMaterial* material) {
    auto* n = new QSGGeometryNode;
    n->setFlag(QSGNode::OwnedByParent, false);
    n->setGeometry(geometry);
    n->setFlag(QSGNode::OwnsGeometry);
    n->setMaterial(material);
    return n;
}

// Hangs `child` under `parent` or takes it off, as `on` says.
void attach(QSGNode* parent, QSGNode* child, bool on) {
    const bool in = child->parent() == parent;
    if (on && !in) parent->appendChildNode(child);
    if (!on && in) parent->removeChildNode(child);
}

class ViewNode : public QSGClipNode {
public:
    ViewNode() : clip_geometry(QSGGeometry::defaultAttributes_Point2D(), 4) {
        setGeometry(&clip_geometry);
        setIsRectangular(true);
        for (QSGNode* n : {&waveform, &loop_parent, &overlay_parent, &ticks_parent}) {
            n->setFlag(QSGNode::OwnedByParent, false);
            appendChildNode(n);
        }
        loop.reset(make_node(new QSGGeometry(tick_attributes(), 18), &loop_material));
        loop->geometry()->setDrawingMode(QSGGeometry::DrawTriangles);
        overlay.reset(
            make_node(new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 6), &overlay_material));
        overlay->geometry()->setDrawingMode(QSGGeometry::DrawLines);
        overlay->geometry()->setLineWidth(1.0f);
    }
    ~ViewNode() override {
        // Children first, while this node still exists to unlink them.
        chunks.clear();
        columns.reset();
        bars.reset();
        beats.reset();
        loop.reset();
        overlay.reset();
        removeAllChildNodes();
    }

    void set_rect(const QRectF& r) {
        if (r == clipRect()) return;
        QSGGeometry::updateRectGeometry(&clip_geometry, r);
        setClipRect(r);
        markDirty(QSGNode::DirtyGeometry);
    }

    void drop_track() {
        for (auto& c : chunks)
            if (c) attach(&waveform, c.get(), false);
        chunks.clear();
        if (columns) attach(&waveform, columns.get(), false);
        if (bars) attach(&ticks_parent, bars.get(), false);
        if (beats) attach(&ticks_parent, beats.get(), false);
        bars.reset();
        beats.reset();
        track.reset();
        ticks.reset();
        level = SIZE_MAX;
    }

    QSGGeometry clip_geometry;
    // Drawn in this order: lines (the chunks in view), loop, centre line and playhead, ticks.
    QSGNode waveform;
    QSGNode loop_parent;
    QSGNode overlay_parent;
    QSGNode ticks_parent;
    LineMaterial line_material{false};
    LineMaterial static_line_material{true};
    TickMaterial tick_material;
    TickMaterial loop_material;
    QSGVertexColorMaterial overlay_material;
    std::vector<std::unique_ptr<QSGGeometryNode>> chunks;
    std::unique_ptr<QSGGeometryNode> loop, overlay, bars, beats;
    // One upright line per pixel column, rebuilt each frame, while the level is dense enough.
    std::unique_ptr<QSGGeometryNode> columns;
    std::vector<LineVertex> column_vertices;
    // What the nodes were built from, held so that they stay valid while the nodes use them.
    std::shared_ptr<const PeakTrack> track;
    std::shared_ptr<const TickSet> ticks;
    std::uint64_t generation = UINT64_MAX;
    std::size_t level = SIZE_MAX;
};

// The software scene graph's view: cpu_raster's picture in an image node. The buffers stay from
// frame to frame; the texture is replaced only when the picture changes, which marks just this
// node dirty, so the window repaints only the view's rectangle.
class RasterNode : public QSGNode {
public:
    // The image stays in the tree from the start and hides as an empty rectangle: the software
    // renderer places a node added later under this plain node at the window's origin.
    explicit RasterNode(QQuickWindow* window) : image(window->createImageNode()) {
        image->setFlag(QSGNode::OwnedByParent, false);
        image->setOwnsTexture(true);
        image->setFiltering(QSGTexture::Nearest);
        QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
        none.fill(Qt::transparent);
        image->setTexture(window->createTextureFromImage(none, QQuickWindow::TextureHasAlphaChannel));
        image->setRect(QRectF());
        appendChildNode(image.get());
    }
    ~RasterNode() override {
        if (job.valid()) job.wait();
        removeAllChildNodes();
    }

    void hide() {
        if (!image->rect().isEmpty()) image->setRect(QRectF());
        generation = UINT64_MAX;
    }

    std::unique_ptr<QSGImageNode> image;
    RasterScratch scratch;
    // Drawn into in turn: the texture may share the last one's pixels, and the one before it
    // is free again once that texture has replaced its own.
    QImage frames[2];
    int next = 0;
    // The picture being drawn into frames[drawing] on a pool thread while the window syncs.
    std::future<void> job;
    int drawing = 0;
    QSize size;
    QRectF rect;  // where the picture shows: its size in the item's units
    bool opaque = false;
    std::int64_t drawn_ns = 0;  // when the last picture was started
    std::uint64_t generation = UINT64_MAX;
};

// Whether all the view covers is drawn black before it: the view is the first thing painted in
// each item up to an opaque black rectangle (or a black window) that holds its whole rectangle,
// no item on the way paints or fades. Then its picture laid over black is an opaque image, which
// the renderer copies instead of blending, and the black under it is not drawn at all.
bool over_opaque_black(const QQuickItem* view) {
    const auto black = [](const QColor& c) { return c.alpha() == 255 && (c.rgb() & 0xffffff) == 0; };
    if (view->opacity() < 1.0) return false;
    const QQuickItem* child = view;
    for (const QQuickItem* p = view->parentItem(); p; child = p, p = p->parentItem()) {
        if (p->opacity() < 1.0 || !p->isVisible()) return false;
        // Siblings painted before the child: lower z, or the same z and earlier.
        const auto siblings = p->childItems();
        const auto at = siblings.indexOf(const_cast<QQuickItem*>(child));
        for (qsizetype i = 0; i < siblings.size(); ++i) {
            const QQuickItem* s = siblings[i];
            if (i != at && s->isVisible() && (s->z() < child->z() || (s->z() == child->z() && i < at))) return false;
        }
        const bool inside = p->boundingRect().contains(view->mapRectToItem(p, view->boundingRect()));
        if (p->inherits("QQuickRectangle")) {
            // A border of another colour or a gradient would show through; black on black does not.
            const auto* border = p->property("border").value<QObject*>();
            const QColor border_colour = border ? border->property("color").value<QColor>() : QColor();
            const auto gradient = p->property("gradient").value<QJSValue>();
            const bool plain = p->property("radius").toDouble() == 0.0 &&
                               (gradient.isUndefined() || gradient.isNull()) &&
                               (!border || border->property("width").toDouble() <= 0.0 ||
                                border_colour.alpha() == 0 || black(border_colour));
            return inside && plain && black(p->property("color").value<QColor>());
        }
        if (p->flags() & QQuickItem::ItemHasContents) return false;
        if (p == view->window()->contentItem()) return inside && black(view->window()->color());
    }
    return false;
}

bool software_scene_graph(const QQuickWindow* window) {
    return window && window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

std::unique_ptr<QSGGeometryNode> tick_node(const TickSet& t, std::size_t first, std::size_t count, TickMaterial* m) {
    auto* g = new QSGGeometry(tick_attributes(), static_cast<int>(count));
    g->setDrawingMode(QSGGeometry::DrawTriangles);
    g->setVertexDataPattern(QSGGeometry::StaticPattern);
    std::memcpy(g->vertexData(), t.vertices.data() + first, count * sizeof(TickVertex));
    std::unique_ptr<QSGGeometryNode> n(make_node(g, m));
    n->markDirty(QSGNode::DirtyGeometry);
    return n;
}

}  // namespace

WaveformView::WaveformView(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

WaveformView::~WaveformView() {
    if (paced_window_) FramePacer::of(paced_window_)->want(this, false);
    release();
}

void WaveformView::setBank(WaveformBank* bank) {
    if (bank == bank_) return;
    release();
    disconnect(bank_connection_);
    bank_ = bank;
    if (bank_) bank_connection_ = connect(bank_, &WaveformBank::redrawRequested, this, &QQuickItem::update);
    update_lifecycle();
    emit bankChanged();
    update();
}

void WaveformView::setDeck(int deck) {
    if (deck == deck_) return;
    release();
    deck_ = std::clamp(deck, 0, static_cast<int>(kDecks) - 1);
    update_lifecycle();
    emit deckChanged();
    update();
}

void WaveformView::setPosition(double seconds) {
    if (seconds == position_ || (std::isnan(seconds) && std::isnan(position_))) return;
    position_ = seconds;
    emit positionChanged();
    update();
}

void WaveformView::setPart(Part part) {
    if (part == part_) return;
    release();
    part_ = part;
    update_lifecycle();
    emit partChanged();
    update();
}

void WaveformView::setZoom(double zoom) {
    if (zoom == zoom_ || (std::isnan(zoom) && std::isnan(zoom_))) return;
    zoom_ = zoom;
    emit zoomChanged();
    update();
}

void WaveformView::setEase(bool ease) {
    if (ease == ease_) return;
    ease_ = ease;
    emit easeChanged();
    update();
}

void WaveformView::setOverlay(bool overlay) {
    if (overlay == overlay_) return;
    overlay_ = overlay;
    emit overlayChanged();
    update();
}

void WaveformView::setLoopAbove(bool above) {
    if (above == loop_above_) return;
    loop_above_ = above;
    emit loopAboveChanged();
    update();
}

void WaveformView::want_frames(bool on) {
    // Called while the scene graph syncs: the timer belongs to the GUI thread.
    QMetaObject::invokeMethod(
        this,
        [this, on] {
            // A steady cadence while frames are wanted, whatever a frame takes, shared by the
            // window's views so they draw in the same frame.
            QQuickWindow* now = on ? window_.data() : nullptr;
            if (paced_window_ && paced_window_ != now) FramePacer::of(paced_window_)->want(this, false);
            paced_window_ = now;
            if (now) FramePacer::of(now)->want(this, true);
            pacer_period_us_.store(now ? FramePacer::of(now)->period_us() : 0, std::memory_order_relaxed);
        },
        Qt::QueuedConnection);
}

void WaveformView::set_track_values(double length, QPointF window) {
    if (length != track_length_) {
        track_length_ = length;
        emit trackLengthChanged();
    }
    if (window.x() != view_window_.x() || window.y() != view_window_.y()) {
        view_window_ = window;
        emit viewWindowChanged();
    }
}

void WaveformView::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemSceneChange) follow_window(data.window);
    QQuickItem::itemChange(change, data);
}

void WaveformView::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    update();
}

void WaveformView::follow_window(QQuickWindow* window) {
    // The old window's pacer lets go; the first frame in the new one asks its own.
    if (paced_window_ && paced_window_ != window) FramePacer::of(paced_window_)->want(this, false);
    paced_window_ = nullptr;
    for (auto& c : window_connections_) disconnect(c);
    rastering_ = nullptr;  // the node goes with the old window, waiting for its picture
    release();
    window_ = window;
    scene_graph_ready_ = false;
    if (window_) {
        // The scene-graph signals may come from the render thread: handle them on ours.
        window_connections_[0] = connect(
            window_, &QQuickWindow::sceneGraphInitialized, this,
            [this] {
                scene_graph_ready_ = true;
                update_lifecycle();
            },
            Qt::QueuedConnection);
        window_connections_[1] = connect(
            window_, &QQuickWindow::sceneGraphInvalidated, this,
            [this] {
                scene_graph_ready_ = false;
                update_lifecycle();
            },
            Qt::QueuedConnection);
        window_connections_[2] = connect(window_, &QWindow::visibleChanged, this, [this] { update_lifecycle(); });
        // Every view's picture is drawn at once during the sync; each takes its own when it ends.
        window_connections_[3] = connect(
            window_, &QQuickWindow::afterSynchronizing, this, [this] { finish_raster(); }, Qt::DirectConnection);
        scene_graph_ready_ = window_->isSceneGraphInitialized();
    }
    const bool rastered = software_scene_graph(window_);
    if (rastered != rastered_) {
        rastered_ = rastered;
        emit rasteredChanged();
    }
    update_lifecycle();
}

void WaveformView::update_lifecycle() {
    // Hidden windows hold no renderer.
    const bool want = part_ == Scene && bank_ && window_ && window_->isVisible() && scene_graph_ready_;
    if (want && !owns_renderer_) {
        owns_renderer_ = true;
        bank_->setup_deck(deck_index());
        update();
    } else if (!want) {
        release();
    }
}

void WaveformView::release() {
    if (owns_renderer_ && bank_) bank_->teardown_deck(deck_index());
    owns_renderer_ = false;
}

struct WaveformView::Frame {
    std::uint32_t width = 1, height = 1;  // device pixels
    FrameDecision decision;
    FrameParams params;
    std::shared_ptr<const PeakTrack> track;
    std::shared_ptr<const TickSet> ticks;
    std::uint64_t generation = 0;
    std::int64_t now_ns = 0;
    bool forced = false;  // the bank asked every view to draw again
};

WaveformView::Taken WaveformView::take_frame(Frame& f) {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    f.width = static_cast<std::uint32_t>(std::max<qint64>(1, std::llround(width() * dpr)));
    f.height = static_cast<std::uint32_t>(std::max<qint64>(1, std::llround(height() * dpr)));
    const std::uint64_t serial = bank_->redraw_serial();
    const bool force = serial != seen_redraw_;
    seen_redraw_ = serial;
    f.forced = force;

    bool present = false;
    ViewWindow view_window;
    const std::int64_t now = bank_->now_ns();
    f.now_ns = now;
    const bool free = bank_->bank().try_with_renderer(deck_index(), [&](WaveformRenderer& r) {
        present = true;
        if (part_ == Scene) {
            if (position_ >= 0.0) r.target_position = position_;
            if (!ease_) r.shown_position = r.target_position;
            if (zoom_ >= 0.0) r.zoom = std::max(static_cast<float>(zoom_), 0.01f);
            r.show_overlay = overlay_;
            f.decision = r.advance(f.width, f.height, force, now);
        } else {
            // The loop moves with the scene's glide, frame by frame.
            f.decision.redraw = true;
            f.decision.easing = r.easing();
        }
        f.params = r.frame_params();
        view_window = r.view_window();
        f.track = r.track;
        f.ticks = r.ticks;
        f.generation = r.generation;
    });
    if (!free) {
        // Busy elsewhere: try again next frame, drawing in full then.
        --seen_redraw_;
        want_frames(true);
        return Taken::Busy;
    }
    // The glide is drawn only where something scrolls: a view without a track or beat grid
    // shows nothing that moves, and frames for it would be the window's only ones between ticks.
    want_frames(f.decision.easing && (f.track || f.ticks));
    const double length = f.track ? f.track->span_seconds() : 0.0;
    const QPointF window(view_window.centre, view_window.span);
    if (part_ == Scene && (length != track_length_ || window != view_window_))
        QMetaObject::invokeMethod(
            this, [this, length, window] { set_track_values(length, window); }, Qt::QueuedConnection);
    return present ? Taken::Frame : Taken::Nothing;
}

QSGNode* WaveformView::update_raster_node(QSGNode* old) {
    // A picture whose sync ended without the signal is taken now.
    if (rastering_ && rastering_ == old) finish_raster();
    auto* node = static_cast<RasterNode*>(old);
    if (!node) node = new RasterNode(window());
    // A picture still being drawn (its sync went by without taking it) holds the scratch buffers.
    if (node->job.valid()) node->job.wait();
    Frame f;
    const auto taken = bank_ ? take_frame(f) : Taken::Nothing;
    if (taken == Taken::Busy) return node;
    // A Loop view has nothing of its own here: the scene view's picture holds the sharp loop.
    if (taken == Taken::Nothing || part_ == Loop || !f.params.waveform || !f.track) {
        node->hide();
        return node;
    }
    const QSize size(static_cast<int>(f.width), static_cast<int>(f.height));
    // The picture's own size, not the item's fractional one: an image drawn at another size is
    // scaled pixel by pixel by the software renderer, where one of its size is copied row by row.
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const QRectF rect(0.0, 0.0, size.width() / dpr, size.height() / dpr);
    const bool opaque = over_opaque_black(this);
    const bool same =
        f.generation == node->generation && node->size == size && node->image->rect() == rect && node->opaque == opaque;
    if (same && !f.decision.redraw) return node;
    // Nothing waits for the screen on this road: besides the pacer's frames a window draws
    // whenever any of its items changes (a deck's texts tick at 30 Hz), and each such frame
    // rastered the glide a few ms on (the Monitor drew 105 pictures a second per deck). The glide
    // is drawn about once a period; a frame sooner keeps the picture unless something besides
    // the glide changed.
    const std::int64_t period_ns = pacer_period_us_.load(std::memory_order_relaxed) * 1000;
    if (same && !f.forced && f.decision.easing && period_ns > 0 && f.now_ns - node->drawn_ns < period_ns * 3 / 4)
        return node;
    node->drawn_ns = f.now_ns;
    node->generation = f.generation;
    node->opaque = opaque;
    const Rgbaf backdrop = opaque ? Rgbaf{0.0f, 0.0f, 0.0f, 1.0f} : Rgbaf{};
    const RasterInput in{f.track.get(), f.ticks.get(), f.params, f.width, f.height, backdrop};
    node->drawing = node->next;
    QImage& frame = node->frames[node->next];
    node->next ^= 1;
    node->size = size;
    node->rect = rect;
    const auto format = opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (frame.size() != size || frame.format() != format) frame = QImage(size, format);
    // Drawn on a pool thread beside the window's other views; the track and ticks go along.
    auto* words = reinterpret_cast<std::uint32_t*>(frame.bits());
    const auto stride = static_cast<std::size_t>(frame.bytesPerLine()) / 4;
    auto task = std::make_shared<std::packaged_task<void()>>(
        [in, words, stride, scratch = &node->scratch, track = f.track, ticks = f.ticks] {
            raster_argb32_premultiplied(in, *scratch, words, stride);
        });
    node->job = task->get_future();
    raster_pool().start([task] { (*task)(); });
    rastering_ = node;
    return node;
}

void WaveformView::finish_raster() {
    auto* node = static_cast<RasterNode*>(rastering_);
    rastering_ = nullptr;
    if (!node || !node->job.valid()) return;
    node->job.get();
    const QImage& frame = node->frames[node->drawing];
    const bool opaque = frame.format() == QImage::Format_RGB32;
    node->image->setTexture(window()->createTextureFromImage(
        frame, opaque ? QQuickWindow::CreateTextureOptions{} : QQuickWindow::TextureHasAlphaChannel));
    node->image->setRect(node->rect);
}

QSGNode* WaveformView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const bool raster = software_scene_graph(window());
    if (old && (old->type() == QSGNode::ClipNodeType) == raster) {
        delete old;
        old = nullptr;
    }
    if (raster) return update_raster_node(old);
    auto* node = static_cast<ViewNode*>(old);
    if (!node) node = new ViewNode;
    node->set_rect(boundingRect());
    if (!bank_) {
        node->drop_track();
        attach(&node->overlay_parent, node->overlay.get(), false);
        attach(&node->loop_parent, node->loop.get(), false);
        return node;
    }

    Frame f;
    const auto taken = take_frame(f);
    if (taken == Taken::Busy) return node;
    if (taken == Taken::Nothing) {
        node->drop_track();
        attach(&node->overlay_parent, node->overlay.get(), false);
        attach(&node->loop_parent, node->loop.get(), false);
        node->generation = UINT64_MAX;
        return node;
    }
    const FrameDecision& decision = f.decision;
    const FrameParams& p = f.params;
    const auto& track = f.track;
    const auto& ticks = f.ticks;
    const std::uint64_t generation = f.generation;
    const std::uint32_t w = f.width, h = f.height;
    if (!decision.redraw && generation == node->generation) return node;

    const bool scene = part_ == Scene;
    const float fw = static_cast<float>(width());
    const float fh = static_cast<float>(height());
    if (generation != node->generation || track != node->track || ticks != node->ticks) {
        node->drop_track();
        node->generation = generation;
        node->track = track;
        node->ticks = ticks;
        if (scene && ticks && ticks->beat_vertex_count > 0) {
            const std::size_t bars = std::min(ticks->bar_vertex_count, ticks->beat_vertex_count);
            if (bars > 0) node->bars = tick_node(*ticks, 0, bars, &node->tick_material);
            if (ticks->beat_vertex_count > bars)
                node->beats = tick_node(*ticks, bars, ticks->beat_vertex_count - bars, &node->tick_material);
        }
    }
    // Keep the track alive while its vertices may still be copied below.
    const bool draw = p.waveform && track;

    // Lines: the level for this zoom; one per pixel column where it has an entry or more per
    // column, else the chunks in view; with the material of the mode.
    LineMaterial* lines_material = p.static_mode ? &node->static_line_material : &node->line_material;
    const std::size_t level_index = draw && scene ? level_for(*track, peaks_per_pixel(*track, p.zoom, w)) : 0;
    const bool columns = draw && scene && columns_apply(*track, track->levels[level_index], p.zoom, w);
    if (draw && scene && !columns) {
        const auto& level = track->levels[level_index];
        if (level_index != node->level) {
            for (auto& c : node->chunks)
                if (c) attach(&node->waveform, c.get(), false);
            node->chunks.clear();
            node->chunks.resize(level.chunk_count());
            node->level = level_index;
        }
        for (std::size_t c = 0; c < level.chunk_count(); ++c) {
            const bool visible = chunk_visible(level, c, p.offset, p.zoom);
            auto& n = node->chunks[c];
            if (visible && !n) {
                const std::size_t count = level.chunk_vertex_count(c);
                auto* g = new QSGGeometry(line_attributes(), static_cast<int>(count));
                g->setDrawingMode(QSGGeometry::DrawLines);
                g->setLineWidth(1.0f);
                g->setVertexDataPattern(QSGGeometry::StaticPattern);
                std::memcpy(g->vertexData(), level.vertices.data() + level.chunk_first(c), count * sizeof(LineVertex));
                n.reset(make_node(g, lines_material));
                n->markDirty(QSGNode::DirtyGeometry);
            }
            if (n && n->material() != lines_material) n->setMaterial(lines_material);
            if (n) attach(&node->waveform, n.get(), visible);
        }
    } else {
        for (auto& c : node->chunks)
            if (c) attach(&node->waveform, c.get(), false);
    }
    if (columns) {
        column_lines(track->levels[level_index], p.offset, p.zoom, w, h, node->column_vertices);
        if (!node->columns) {
            auto* g = new QSGGeometry(line_attributes(), 0);
            g->setDrawingMode(QSGGeometry::DrawLines);
            g->setLineWidth(1.0f);
            g->setVertexDataPattern(QSGGeometry::DynamicPattern);
            node->columns.reset(make_node(g, lines_material));
        }
        auto* g = node->columns->geometry();
        const auto count = static_cast<int>(node->column_vertices.size());
        if (g->vertexCount() != count) g->allocate(count);
        std::memcpy(g->vertexData(), node->column_vertices.data(), node->column_vertices.size() * sizeof(LineVertex));
        if (node->columns->material() != lines_material) node->columns->setMaterial(lines_material);
        node->columns->markDirty(QSGNode::DirtyGeometry);
    }
    if (node->columns) attach(&node->waveform, node->columns.get(), columns && !node->column_vertices.empty());
    lines_material->uniforms = {p.offset, p.zoom, p.played_boundary, fw, fh, p.shader_index, p.static_mode, p.hsv};
    for (QSGNode* c = node->waveform.firstChild(); c; c = c->nextSibling()) c->markDirty(QSGNode::DirtyMaterial);

    // Loop region: in the scene, unless a Loop view draws it sharp above the scene's glow.
    const bool loop = draw && p.loop && (!scene || !loop_above_);
    attach(&node->loop_parent, node->loop.get(), loop);
    if (loop) {
        const auto v = loop_vertices(p);
        std::memcpy(node->loop->geometry()->vertexData(), v.data(), sizeof v);
        node->loop_material.uniforms = {p.offset, p.zoom, half_width(w), fw, fh};
        node->loop->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    }

    // Centre line and playhead, premultiplied.
    const auto lines = (draw && scene) ? overlay_lines(p, w) : std::vector<OverlayLine>{};
    attach(&node->overlay_parent, node->overlay.get(), !lines.empty());
    if (!lines.empty()) {
        auto* g = node->overlay->geometry();
        if (g->vertexCount() != static_cast<int>(lines.size() * 2)) g->allocate(static_cast<int>(lines.size() * 2));
        auto* v = g->vertexDataAsColoredPoint2D();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& l = lines[i];
            const float a = l.colour[3];
            auto byte = [](float f) { return static_cast<uchar>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
            const uchar r = byte(l.colour[0] * a), gg = byte(l.colour[1] * a), b = byte(l.colour[2] * a), al = byte(a);
            v[2 * i].set((l.x0 + 1.0f) * 0.5f * fw, (1.0f - l.y0) * 0.5f * fh, r, gg, b, al);
            v[2 * i + 1].set((l.x1 + 1.0f) * 0.5f * fw, (1.0f - l.y1) * 0.5f * fh, r, gg, b, al);
        }
        node->overlay->markDirty(QSGNode::DirtyGeometry);
    }

    // Ticks: all, the bar prefix or none.
    node->tick_material.uniforms = {p.offset, p.zoom, half_width(w), fw, fh};
    const bool ticks_on = draw && scene && p.tick_vertices > 0;
    if (node->bars) {
        attach(&node->ticks_parent, node->bars.get(), ticks_on);
        node->bars->markDirty(QSGNode::DirtyMaterial);
    }
    if (node->beats) {
        attach(&node->ticks_parent, node->beats.get(), ticks_on && p.tick_vertices >= node->ticks->beat_vertex_count);
        node->beats->markDirty(QSGNode::DirtyMaterial);
    }
    return node;
}

void register_qml_types() {
    static const bool done = [] {
        qml_register_types_Nembra_Waveform();
        return true;
    }();
    (void)done;
}

}  // namespace nv::waveform::quick
