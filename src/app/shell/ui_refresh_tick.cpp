#include "app/shell/ui_refresh_tick.h"

#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "controller/notify_value.h"
#include "settings/timecode_text.h"

namespace nv::shell {
namespace {

struct DeckValues {
    QString text;
    double progress = 0.0;
    double bpm = 0.0;
    int beat = 0;
};

QString timecode(double seconds, double fps) { return QString::fromStdString(settings::format_timecode(seconds, fps)); }

// A window property written only when it differs, so bindings on it stay quiet.
template <typename T>
void set_if_changed(QObject* object, const char* name, const T& value) {
    const QVariant current = object->property(name);
    if (current.isValid() && current.value<T>() == value) return;
    object->setProperty(name, QVariant::fromValue(value));
}

// The beat lamps' downbeat fade (ui/widgets/BeatIndicator.qml): it starts when a row's beat leaves
// the downbeat and steps with the window's clock for this long.
constexpr double downbeat_fade_ms = 200.0;

// Whether a window showing `row` takes the clock at `now` for its downbeat fade: from the tick its
// beat leaves the downbeat (the clock is written before the row, so the fade starts from `now`) to
// the first tick at or past the fade's end, which lets the fade finish in step.
bool fade_takes_clock(double& since, const controller::DeckState* row, int beat, double now) {
    if (row && row->beat() == 1 && beat != 1) since = now;
    if (std::isnan(since)) return false;
    if (now - since >= downbeat_fade_ms) since = std::numeric_limits<double>::quiet_NaN();
    return true;
}

void write_row(controller::DeckState* row, const DeckValues& v) {
    if (!row) return;
    row->set_progress(v.progress);
    row->set_timecode(v.text);
    row->set_bpm(v.bpm);
    row->set_beat(v.beat);
}

}  // namespace

UiRefreshTick::UiRefreshTick(std::shared_ptr<const deck::SharedDeckState> decks,
                             std::optional<core::Receiver<msg::DeckCommand>> time_display, RefreshTargets targets,
                             OverviewSource overviews, CueEditorFollow follow, PositionSink positions)
    : decks_(std::move(decks)),
      time_display_(std::move(time_display)),
      t_(std::move(targets)),
      overviews_(std::move(overviews)),
      follow_(std::move(follow)),
      positions_(std::move(positions)) {
    last_positions_.fill(std::numeric_limits<double>::quiet_NaN());
    monitor_fades_.fill(std::numeric_limits<double>::quiet_NaN());
    deck_window_fades_.fill(std::numeric_limits<double>::quiet_NaN());
}

void UiRefreshTick::tick() {
    const deck::SharedDeckState& s = *decks_;
    const auto now_ms = [this] {
        return std::chrono::duration<double, std::milli>(clock_->now().time_since_epoch()).count();
    };
    // Every window's beat fades step with the same clock, written where a deck moved: into the
    // main window at each such tick, into the others only while a downbeat fade runs in them, so
    // their bindings on the clock stay quiet in between.
    std::optional<double> moved_at;
    // 1. One elapsed/remaining toggle per tick: a burst takes effect over as many ticks.
    if (time_display_) {
        if (auto command = time_display_->try_recv()) {
            if (const auto* toggle = std::get_if<msg::deck_command::ToggleDeckFlag>(&*command))
                if (toggle->deck >= 1 && toggle->deck <= 6)
                    remaining_[toggle->deck - 1u] = !remaining_[toggle->deck - 1u];
        }
    }
    // 2-3. The texts and values of this tick.
    const double fps = s.frame_rate.load(std::memory_order_relaxed);
    const QString live_text = timecode(s.live_time.load(std::memory_order_relaxed), fps);
    std::array<DeckValues, 6> values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& record = s.deck_records[i];
        const double time = record.position.load(std::memory_order_relaxed);
        const double length = record.length.load(std::memory_order_relaxed);
        const double shown = remaining_[i] ? std::max(length - time, 0.0) : time;
        auto& v = values[i];
        v.text = timecode(shown, fps);
        v.progress = std::isfinite(time) && length > 0 ? static_cast<float>(std::clamp(time / length, 0.0, 1.0)) : 0.0;
        v.bpm = static_cast<float>(record.bpm.load(std::memory_order_relaxed));
        v.beat = record.beat.load(std::memory_order_relaxed);
        if (positions_ && time != last_positions_[i]) {
            last_positions_[i] = time;
            positions_(i, time);
        }
    }

    // 4. The main window, shown or not.
    controller::AppBridge* main = t_.main.get();
    controller::AppBridge* monitor = t_.monitor.get();
    if (main) {
        if (overviews_) {
            for (std::size_t i = 0; i < 6; ++i) {
                auto image = overviews_(i);
                if (!image) continue;
                if (auto* row = main->deck(static_cast<int>(i))) row->set_overview_image(*image);
                if (monitor)
                    if (auto* row = monitor->deck(static_cast<int>(i))) row->set_overview_image(*image);
                if (auto* w = t_.deck_windows[i].get(); w && w->isVisible())
                    if (auto* b = t_.deck_bridges[i].get())
                        if (auto* row = b->deck(static_cast<int>(i))) row->set_overview_image(*image);
            }
        }
        // The pulse and the beat fades step with the ticks that draw a frame anyway (and with
        // every tick while on air), before the rows that start a fade are written.
        bool moved = live_text != last_live_text_;
        for (std::size_t i = 0; i < 6 && !moved; ++i) {
            if (const auto* row = main->deck(static_cast<int>(i)))
                moved = !controller::same_value(row->progress(), values[i].progress) ||
                        values[i].text != last_deck_texts_[i] ||
                        !controller::same_value(values[i].bpm, last_bpms_[i]) || row->beat() != values[i].beat;
        }
        if (moved) moved_at = now_ms();
        if (moved || main->live()) main->set_tick_time(moved ? *moved_at : now_ms());
        if (live_text != last_live_text_) {
            last_live_text_ = live_text;
            main->set_timecode_text(live_text);
        }
        for (std::size_t i = 0; i < 6; ++i) {
            auto* row = main->deck(static_cast<int>(i));
            if (!row) continue;
            row->set_progress(values[i].progress);
            if (values[i].text != last_deck_texts_[i]) {
                last_deck_texts_[i] = values[i].text;
                row->set_timecode(values[i].text);
            }
            if (!controller::same_value(values[i].bpm, last_bpms_[i])) {
                last_bpms_[i] = values[i].bpm;
                row->set_bpm(values[i].bpm);
            }
            row->set_beat(values[i].beat);
        }
    }
    // 5. The monitor, shown or not, shows what the main window was last given.
    if (monitor) {
        bool fading = false;
        for (std::size_t i = 0; i < 6 && moved_at; ++i)
            fading |=
                fade_takes_clock(monitor_fades_[i], monitor->deck(static_cast<int>(i)), values[i].beat, *moved_at);
        if (fading) monitor->set_tick_time(*moved_at);
        for (std::size_t i = 0; i < 6; ++i)
            write_row(monitor->deck(static_cast<int>(i)),
                      {last_deck_texts_[i].isNull() ? values[i].text : last_deck_texts_[i], values[i].progress,
                       values[i].bpm, values[i].beat});
    }
    // 6. Deck windows, only while shown.
    for (std::size_t i = 0; i < 6; ++i) {
        auto* w = t_.deck_windows[i].get();
        auto* b = t_.deck_bridges[i].get();
        if (!w || !b || !w->isVisible()) continue;
        auto* row = b->deck(static_cast<int>(i));
        if (moved_at && fade_takes_clock(deck_window_fades_[i], row, values[i].beat, *moved_at))
            b->set_tick_time(*moved_at);
        write_row(row, values[i]);
    }
    // 7. The overlay, while shown.
    const bool on_air = s.on_air.load(std::memory_order_relaxed) != 0;
    if (auto* w = t_.overlay_window.get(); w && w->isVisible()) {
        if (auto* overlay = t_.overlay.get()) {
            // As the main window's clocks: a live deck that follows no source shows its own time.
            const controller::DeckState* sourceless = main ? main->sourceless_live_deck() : nullptr;
            overlay->set_timecode_text(sourceless                 ? sourceless->timecode()
                                       : last_live_text_.isNull() ? live_text
                                                                  : last_live_text_);
            overlay->set_live(on_air && !sourceless);
        }
    }
    // 8. Timecode B, while shown.
    if (auto* w = t_.timecode_b.get(); w && w->isVisible()) {
        const bool available = s.timecode_b_valid.load(std::memory_order_relaxed) != 0;
        const QString text = available ? timecode(s.timecode_b_time.load(std::memory_order_relaxed), fps)
                                       : QStringLiteral("--:--:--:--");
        set_if_changed(w, "timecode_text", text);
        set_if_changed(w, "selected_deck", static_cast<int>(s.timecode_b_deck.load(std::memory_order_relaxed)));
        set_if_changed(w, "deck_count", static_cast<int>(s.effective_deck_count()));
        set_if_changed(w, "timecode_active", available && on_air);
    }
    // 9. The cue editor following its deck.
    if (follow_) follow_();
}

}  // namespace nv::shell
