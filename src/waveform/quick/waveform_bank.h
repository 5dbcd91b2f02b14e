#pragma once
// A window's bank as the views see it, and the window's side of the renderer lifecycle: a view
// creates its deck's renderer when its window's scene graph is ready and shown (reloading the
// remembered key and applying the style) and releases it when the window goes away or hides.
// The window's redraw flag makes every view of the bank draw its next frame in full.
#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "waveform/bank.h"
#include "waveform/renderer_style.h"

namespace nv::waveform::quick {

class WaveformBank : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Banks are made by the program")
    Q_PROPERTY(bool glow READ glow NOTIFY styleChanged)

public:
    using Clock = std::function<std::int64_t()>;

    explicit WaveformBank(WaveformRenderers bank, QObject* parent = nullptr);

    WaveformRenderers& bank() { return bank_; }

    // Monotonic nanoseconds for the playhead glide; tests hand in their own.
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    std::int64_t now_ns() const;

    // Applied to the bank now and to every renderer a view creates later.
    void set_style(const RendererStyle& style);
    const RendererStyle& style() const { return style_; }
    bool glow() const { return style_.glow; }

    // What a failed reload at setup logs before ": <error>"; %1 is the deck number (1-6).
    void set_reload_message(std::string message) { reload_message_ = std::move(message); }

    Q_INVOKABLE void requestRedraw();
    std::uint64_t redraw_serial() const { return redraw_serial_.load(); }

    // A view's renderer is made when the view is shown and dropped when it is hidden; its zoom
    // and static mode are kept across, so a window shown again looks as it was left. Views of one
    // deck share its renderer: it goes when the last of them tears down.
    void setup_deck(std::size_t deck);
    void teardown_deck(std::size_t deck);
    // A static mode set for the whole bank also holds for renderers its views make later.
    void keep_static_mode(bool on);

signals:
    void redrawRequested();
    void styleChanged();

private:
    WaveformRenderers bank_;
    Clock clock_;
    RendererStyle style_;
    std::string reload_message_ = "Failed to reload waveform for deck %1";
    std::atomic<std::uint64_t> redraw_serial_{0};
    struct Kept {
        float zoom;
        bool static_mode;
    };
    std::array<std::optional<Kept>, kDecks> kept_;
    std::array<int, kDecks> holders_{};  // views that have set the deck up (GUI thread)
    std::optional<bool> static_mode_;
};

}  // namespace nv::waveform::quick
