#pragma once
// The deck waveform views' controls: the zoom handlers of the main window, the deck windows and
// the monitor, the monitor's static-waveforms switch, and the small routines around the views
// (loading and reloading a deck, the cue cache of a deck, its key, its visible time window).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "waveform/bank.h"

namespace nv::controller {
class AppBridge;
}  // namespace nv::controller

namespace nv::waveform::quick {

// What a handler does after its change: set the window's redraw flag, and ask the window to draw
// (only when the window still exists; the caller's function checks that).
struct ViewRedraw {
    std::function<void()> set_flag;
    std::function<void()> request;
};

// 0 resets, above 0 zooms in, anything else (negative or not a number) zooms out.
void zoom_step(waveform::WaveformRenderers& bank, std::size_t index, float delta);
// A positive, finite factor.
bool valid_zoom_factor(float factor);

// Main window: deck number 1-6; other numbers change no renderer but still redraw. zoom_to with
// a deck number of 0 or less, or with an invalid factor, does nothing at all.
void main_waveform_zoom(waveform::WaveformRenderers& bank, int deck, float delta, const ViewRedraw& redraw);
void main_waveform_zoom_to(waveform::WaveformRenderers& bank, int deck, float factor, const ViewRedraw& redraw);
// A deck window acts on its own deck whatever number the callback passes.
void deck_window_waveform_zoom(waveform::WaveformRenderers& bank, std::size_t own, float delta,
                               const ViewRedraw& redraw);
void deck_window_waveform_zoom_to(waveform::WaveformRenderers& bank, std::size_t own, float factor,
                                  const ViewRedraw& redraw);
// Monitor: all six decks; the flag is set, no redraw is requested.
void monitor_waveform_zoom(waveform::WaveformRenderers& bank, float delta, const ViewRedraw& redraw);
// Returns the switch's new value (not `current`), already applied to the monitor's renderers.
bool monitor_static_waveforms_toggled(waveform::WaveformRenderers& bank, bool current, const ViewRedraw& redraw);

// Connects the main window's (or a deck window's) zoom callbacks to the handlers above.
void install_main_zoom_handlers(controller::AppBridge& main, waveform::WaveformRenderers bank, ViewRedraw redraw);
void install_deck_window_zoom_handlers(controller::AppBridge& window, waveform::WaveformRenderers bank, std::size_t own,
                                       ViewRedraw redraw);

// "<message>: <error>": a cache file not there yet at INFO (kept out of crash reports), any other
// error at ERROR.
void log_deck_error(std::string_view message, const waveform::LoadError& error, std::size_t index);
// Load or reload one deck; failures are logged as "Failed to load waveform for deck <n>" and
// "Failed to reload waveform for deck <n>". Returns the error as well.
std::optional<waveform::LoadError> load_deck_waveform(waveform::WaveformRenderers& bank, std::size_t index,
                                                      const std::string& key);
std::optional<waveform::LoadError> reload_deck_waveform(waveform::WaveformRenderers& bank, std::size_t index);
// The key the bank keeps for the deck; empty for none or an index above 5.
std::string deck_track_info(const waveform::WaveformRenderers& bank, std::size_t index);

// Fills deck `index`'s cached cue list from <config>/cache/<key>.cues; a missing, unreadable or
// undecodable file empties it. Nothing is logged.
void deck_cache_lookup(controller::AppBridge& bridge, std::size_t index, const std::string& key, double frame_rate,
                       const std::optional<std::filesystem::path>& config_dir);

// Writes the deck's visible time window (centre, span in seconds) into its row when it differs.
void publish_deck_view_window(controller::AppBridge& bridge, std::size_t index, const waveform::ViewWindow& window);

}  // namespace nv::waveform::quick
