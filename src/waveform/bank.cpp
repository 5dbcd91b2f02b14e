#include "waveform/bank.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/hash.h"
#include "core/log.h"
#include "platform/files.h"
#include "settings/config_dir.h"
#include "waveform/track_cache.h"

namespace nv::waveform {
namespace {

// Beatgrid files hold a few KiB; anything far larger is not one.
constexpr std::uintmax_t kMaxBeatgridBytes = 4u << 20;

}  // namespace

WaveformRenderers::WaveformRenderers(ConfigDir config_dir, float scale)
    : config_dir_(config_dir ? std::move(config_dir) : ConfigDir(&settings::user_config_dir)), scale_(scale) {
    for (auto& s : renderers_) s = std::make_shared<RendererSlot>();
    for (auto& k : keys_) k = std::make_shared<KeySlot>();
}

void WaveformRenderers::create_renderers() {
    for (std::size_t d = 0; d < kDecks; ++d) create_renderer(d);
}

void WaveformRenderers::create_renderer(std::size_t deck) {
    if (deck >= kDecks) return;
    std::lock_guard lock(renderers_[deck]->mutex);
    auto& r = renderers_[deck]->renderer.emplace(scale_);
    const RendererSlot& slot = *renderers_[deck];
    r.target_position = r.shown_position = slot.position;
    r.loop_active = slot.loop_active;
    r.loop_start = slot.loop_start;
    r.loop_end = slot.loop_end;
}

void WaveformRenderers::release_renderer(std::size_t deck) {
    if (deck >= kDecks) return;
    std::lock_guard lock(renderers_[deck]->mutex);
    renderers_[deck]->renderer.reset();
}

bool WaveformRenderers::has_renderer(std::size_t deck) const {
    if (deck >= kDecks) return false;
    std::lock_guard lock(renderers_[deck]->mutex);
    return renderers_[deck]->renderer.has_value();
}

std::optional<std::filesystem::path> WaveformRenderers::cache_file(const std::string& key,
                                                                   const char* extension) const {
    // Only a key of 32 lowercase hex digits becomes a file name.
    if (!core::is_cache_key(key)) return std::nullopt;
    const auto dir = config_dir_();
    if (!dir) return std::nullopt;
    return *dir / "cache" / (key + extension);
}

void WaveformRenderers::remember_track_key(std::size_t deck, const std::string& key) {
    if (deck >= kDecks) return;
    std::lock_guard lock(keys_[deck]->mutex);
    keys_[deck]->key = key;
}

std::string WaveformRenderers::track_key(std::size_t deck) const {
    if (deck >= kDecks) return {};
    std::lock_guard lock(keys_[deck]->mutex);
    return keys_[deck]->key;
}

std::optional<LoadError> WaveformRenderers::load_waveform(std::size_t deck, const std::string& key) {
    const bool valid_key = core::is_cache_key(key);
    if (deck < kDecks) {
        std::unique_lock lock(renderers_[deck]->mutex);
        if (renderers_[deck]->renderer) {
            auto& r = *renderers_[deck]->renderer;
            remember_track_key(deck, key);
            // The beatgrid is read whether or not the waveform is: the track's beats (a cue's beat
            // value, snapping) do not depend on its peaks, and a missing waveform must not leave the
            // previous track's beats in place.
            auto fail = [&](LoadError e) {
                r.unload_track();
                load_beatgrid(r, key);
                return std::optional<LoadError>(std::move(e));
            };
            if (!valid_key) return fail({ErrorKind::NotFound, "Invalid cache key"});
            const auto dir = config_dir_();
            if (!dir) return fail({ErrorKind::NotFound, "Could not determine user config directory"});
            auto track = load_shared_track(*dir / "cache" / (key + ".rwf"));
            if (!track) {
                // A malformed file leaves the previous track on screen, with its beats; with none on
                // screen the new key's beats are taken.
                if (track.error().kind == ErrorKind::InvalidData) {
                    if (!r.track) load_beatgrid(r, key);
                    return track.error();
                }
                return fail(track.error());
            }
            r.track = std::move(*track);
            r.header = r.track->header;
            r.waveform_changed = true;
            const auto n = static_cast<std::uint32_t>(r.header.length);
            r.zoom = static_cast<float>(n) / static_cast<float>(r.zoom_peak_count) * r.zoom;
            r.zoom_peak_count = n;
            ++r.generation;
            load_beatgrid(r, key);
            return std::nullopt;
        }
    }
    remember_track_key(deck, key);
    if (const auto file = cache_file(key, ".rwf")) {
        std::error_code ec;
        if (std::filesystem::exists(*file, ec)) return std::nullopt;
    }
    return LoadError{ErrorKind::NotFound, "no renderer yet and no cached waveform"};
}

std::optional<LoadError> WaveformRenderers::reload_waveform(std::size_t deck) {
    if (deck >= kDecks) return std::nullopt;
    const std::string key = track_key(deck);
    if (key.empty()) return std::nullopt;
    return load_waveform(deck, key);
}

void WaveformRenderers::load_beatgrid(WaveformRenderer& r, const std::string& key) const {
    std::vector<yrp_wire::BeatgridMarker> markers;
    if (const auto file = cache_file(key, ".bg")) {
        if (auto bytes = platform::read_file(*file, kMaxBeatgridBytes)) {
            const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                                     bytes->size());
            if (auto payload = yrp_wire::decode_beatgrid_payload(view))
                markers = std::move(payload->markers);
            else
                log::write(log::Level::Error, kLogTarget,
                           "Failed to decode beatgrid " + file->string() + ": " + payload.error().message);
        }
    }
    r.beat_markers = std::move(markers);
    if (!r.track || r.header.length < 2 || r.beat_markers.empty())
        r.ticks.reset();
    else
        r.ticks = std::make_shared<const TickSet>(build_ticks(r.beat_markers, r.header));
    ++r.generation;
}

void WaveformRenderers::reload_beatgrid(std::size_t deck) {
    if (deck >= kDecks) return;
    const std::string key = track_key(deck);
    if (key.empty()) return;
    with_renderer(deck, [&](WaveformRenderer& r) { load_beatgrid(r, key); });
}

void WaveformRenderers::unload_track(std::size_t deck) {
    with_renderer(deck, [](WaveformRenderer& r) { r.unload_track(); });
}

void WaveformRenderers::set_loop_region(std::size_t deck, bool enabled, double start, double end) {
    if (deck >= kDecks) return;
    std::lock_guard lock(renderers_[deck]->mutex);
    RendererSlot& slot = *renderers_[deck];
    slot.loop_active = enabled && end > start;
    slot.loop_start = start;
    slot.loop_end = end;
    if (auto& r = slot.renderer) {
        r->loop_start = start;
        r->loop_end = end;
        r->loop_active = slot.loop_active;
    }
}

void WaveformRenderers::set_position(std::size_t deck, double seconds) {
    if (deck >= kDecks) return;
    std::lock_guard lock(renderers_[deck]->mutex);
    renderers_[deck]->position = seconds;
    if (auto& r = renderers_[deck]->renderer) r->target_position = seconds;
}

void WaveformRenderers::set_static_mode(bool on) {
    for_each_present([&](WaveformRenderer& r) { r.static_mode = on; });
}

void WaveformRenderers::set_shader(std::int32_t index) {
    for_each_present([&](WaveformRenderer& r) { r.shader_index = index; });
}

void WaveformRenderers::set_hsv(float h, float s, float v) {
    for_each_present([&](WaveformRenderer& r) { r.hsv = {h, s, v}; });
}

void WaveformRenderers::set_glow(bool on) {
    for_each_present([&](WaveformRenderer& r) { r.glow = on; });
}

void WaveformRenderers::set_show_overlay(std::size_t deck, bool on) {
    with_renderer(deck, [&](WaveformRenderer& r) { r.show_overlay = on; });
}

void WaveformRenderers::reset_zoom(std::size_t deck) {
    with_renderer(deck, [](WaveformRenderer& r) { r.reset_zoom(); });
}

void WaveformRenderers::zoom_in(std::size_t deck) {
    // No upper limit but a finite one.
    with_renderer(deck, [](WaveformRenderer& r) { r.zoom = std::min(r.zoom * 1.5f, FLT_MAX); });
}

void WaveformRenderers::zoom_out(std::size_t deck) {
    with_renderer(deck, [](WaveformRenderer& r) { r.zoom = std::max(r.zoom / 1.5f, kMinZoom); });
}

void WaveformRenderers::zoom_by(std::size_t deck, float factor) {
    if (!std::isfinite(factor) || !(factor > 0.0f)) return;
    with_renderer(deck, [&](WaveformRenderer& r) { r.zoom = std::clamp(factor * r.zoom, kMinZoom, FLT_MAX); });
}

std::optional<OverviewImage> WaveformRenderers::render_deck_overview(std::size_t deck, std::uint32_t width,
                                                                     std::uint32_t height) {
    std::optional<OverviewImage> out;
    with_renderer(deck, [&](WaveformRenderer& r) {
        if (!r.waveform_changed) return;
        r.waveform_changed = false;
        if (!r.track || r.header.length <= 0) return;
        out = paint_overview(*r.track, width, height);
    });
    return out;
}

ViewWindow WaveformRenderers::view_window(std::size_t deck) const {
    ViewWindow w;
    with_renderer(deck, [&](const WaveformRenderer& r) { w = r.view_window(); });
    return w;
}

}  // namespace nv::waveform
