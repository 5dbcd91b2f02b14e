#include "waveform/quick/waveform_controls.h"

#include <QPointF>
#include <cmath>
#include <span>

#include "controller/app_bridge.h"
#include "core/hash.h"
#include "platform/files.h"
#include "settings/timecode_text.h"
#include "waveform/load_log.h"
#include "yrp_wire/records_cues.h"

namespace nv::waveform::quick {
namespace {

constexpr std::uintmax_t kMaxCueFileBytes = 4u << 20;

void done(const ViewRedraw& r, bool request) {
    if (r.set_flag) r.set_flag();
    if (request && r.request) r.request();
}

// Deck number 1-6 to its index; anything else to an index the bank ignores.
std::size_t index_of(int deck) { return deck >= 1 ? static_cast<std::size_t>(deck - 1) : waveform::kDecks; }

}  // namespace

void zoom_step(waveform::WaveformRenderers& bank, std::size_t index, float delta) {
    if (delta == 0.0f)
        bank.reset_zoom(index);
    else if (delta > 0.0f)
        bank.zoom_in(index);
    else
        bank.zoom_out(index);
}

bool valid_zoom_factor(float factor) { return std::isfinite(factor) && factor > 0.0f; }

void main_waveform_zoom(waveform::WaveformRenderers& bank, int deck, float delta, const ViewRedraw& redraw) {
    zoom_step(bank, index_of(deck), delta);
    done(redraw, true);
}

void main_waveform_zoom_to(waveform::WaveformRenderers& bank, int deck, float factor, const ViewRedraw& redraw) {
    if (deck <= 0 || !valid_zoom_factor(factor)) return;
    bank.zoom_by(index_of(deck), factor);
    done(redraw, true);
}

void deck_window_waveform_zoom(waveform::WaveformRenderers& bank, std::size_t own, float delta,
                               const ViewRedraw& redraw) {
    zoom_step(bank, own, delta);
    done(redraw, true);
}

void deck_window_waveform_zoom_to(waveform::WaveformRenderers& bank, std::size_t own, float factor,
                                  const ViewRedraw& redraw) {
    if (!valid_zoom_factor(factor)) return;
    bank.zoom_by(own, factor);
    done(redraw, true);
}

void monitor_waveform_zoom(waveform::WaveformRenderers& bank, float delta, const ViewRedraw& redraw) {
    for (std::size_t i = 0; i < waveform::kDecks; ++i) zoom_step(bank, i, delta);
    done(redraw, false);
}

bool monitor_static_waveforms_toggled(waveform::WaveformRenderers& bank, bool current, const ViewRedraw& redraw) {
    const bool next = !current;
    bank.set_static_mode(next);
    done(redraw, true);
    return next;
}

void install_main_zoom_handlers(controller::AppBridge& main, waveform::WaveformRenderers bank, ViewRedraw redraw) {
    main.set_handler(&controller::AppBridge::waveform_zoom, [bank, redraw](int deck, double step) mutable {
        main_waveform_zoom(bank, deck, static_cast<float>(step), redraw);
    });
    main.set_handler(&controller::AppBridge::waveform_zoom_to, [bank, redraw](int deck, double factor) mutable {
        main_waveform_zoom_to(bank, deck, static_cast<float>(factor), redraw);
    });
}

void install_deck_window_zoom_handlers(controller::AppBridge& window, waveform::WaveformRenderers bank, std::size_t own,
                                       ViewRedraw redraw) {
    window.set_handler(&controller::AppBridge::waveform_zoom, [bank, own, redraw](int, double step) mutable {
        deck_window_waveform_zoom(bank, own, static_cast<float>(step), redraw);
    });
    window.set_handler(&controller::AppBridge::waveform_zoom_to, [bank, own, redraw](int, double factor) mutable {
        deck_window_waveform_zoom_to(bank, own, static_cast<float>(factor), redraw);
    });
}

void log_deck_error(std::string_view message, const waveform::LoadError& error, std::size_t index) {
    waveform::log_load_failure(message, error, index);
}

std::optional<waveform::LoadError> load_deck_waveform(waveform::WaveformRenderers& bank, std::size_t index,
                                                      const std::string& key) {
    auto e = bank.load_waveform(index, key);
    if (e) log_deck_error("Failed to load waveform for deck " + std::to_string(index + 1), *e, index);
    return e;
}

std::optional<waveform::LoadError> reload_deck_waveform(waveform::WaveformRenderers& bank, std::size_t index) {
    auto e = bank.reload_waveform(index);
    if (e) log_deck_error("Failed to reload waveform for deck " + std::to_string(index + 1), *e, index);
    return e;
}

std::string deck_track_info(const waveform::WaveformRenderers& bank, std::size_t index) {
    return bank.track_key(index);
}

void deck_cache_lookup(controller::AppBridge& bridge, std::size_t index, const std::string& key, double frame_rate,
                       const std::optional<std::filesystem::path>& config_dir) {
    controller::CueList rows;
    if (config_dir && core::is_cache_key(key)) {
        if (auto bytes = platform::read_file(*config_dir / "cache" / (key + ".cues"), kMaxCueFileBytes)) {
            const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                                     bytes->size());
            if (auto payload = yrp_wire::decode_cues_payload(view)) {
                int id = 0;
                for (const auto& cue : payload->cues) {
                    controller::CueRow row;
                    row.label = QString::fromStdString(cue.name);
                    row.timecode = QString::fromStdString(settings::format_timecode(cue.time, frame_rate));
                    row.id = id++;
                    row.time = cue.time;
                    row.beat_sync = cue.hotcue;
                    rows.push_back(std::move(row));
                }
            }
        }
    }
    bridge.set_deck_cue_list(controller::DeckCues::Cached, static_cast<int>(index), rows);
}

void publish_deck_view_window(controller::AppBridge& bridge, std::size_t index, const waveform::ViewWindow& window) {
    controller::DeckState* row = bridge.deck(static_cast<int>(index));
    if (!row) return;
    const QPointF value(window.centre, window.span);
    if (row->waveform_view() != value) row->set_waveform_view(value);
}

}  // namespace nv::waveform::quick
