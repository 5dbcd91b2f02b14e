#pragma once
// A window's bank: six deck renderer slots and six key slots (the track key each deck last
// loaded), each behind its own mutex, plus the zoom scale new renderers start from. A bank is a
// value of shared handles: copies reach the same slots. Lock order: renderer slot, then key slot.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "waveform/overview.h"
#include "waveform/renderer.h"

namespace nv::waveform {

inline constexpr std::size_t kDecks = 6;
inline constexpr const char* kLogTarget = "NembraViewer3::waveform";

struct RendererSlot {
    std::mutex mutex;
    std::optional<WaveformRenderer> renderer;  // empty: no renderer yet (or released)
    // The deck's last position, kept without a renderer too: positions come only when they change,
    // so a renderer made later (its window shown) starts where the deck stands.
    double position = 0.0;
    // Likewise the loop region: it is sent once, when it changes.
    bool loop_active = false;
    double loop_start = 0.0;
    double loop_end = 0.0;
};

struct KeySlot {
    std::mutex mutex;
    std::string key;
};

// Where the configuration folder lies (its cache folder holds the track files); nothing when it
// cannot be determined.
using ConfigDir = std::function<std::optional<std::filesystem::path>()>;

class WaveformRenderers {
public:
    // config_dir: settings::user_config_dir when not given.
    explicit WaveformRenderers(ConfigDir config_dir = {}, float scale = 1.0f);

    float scale() const { return scale_; }
    const std::shared_ptr<RendererSlot>& slot(std::size_t deck) const { return renderers_.at(deck); }

    void create_renderers();
    void create_renderer(std::size_t deck);
    void release_renderer(std::size_t deck);
    bool has_renderer(std::size_t deck) const;

    // Loads the key's waveform and beatgrid; the beatgrid (beat_markers) is read even when the
    // waveform cannot be, so the track's beats are known without cached peaks.
    std::optional<LoadError> load_waveform(std::size_t deck, const std::string& key);
    std::optional<LoadError> reload_waveform(std::size_t deck);
    void reload_beatgrid(std::size_t deck);
    void remember_track_key(std::size_t deck, const std::string& key);
    // The deck's remembered key; empty for none or a deck above 5.
    std::string track_key(std::size_t deck) const;
    // Drops the deck's waveform and ticks (the cue editor before it shows another track).
    void unload_track(std::size_t deck);

    void set_loop_region(std::size_t deck, bool enabled, double start, double end);
    void set_position(std::size_t deck, double seconds);
    void set_static_mode(bool on);
    void set_shader(std::int32_t index);
    void set_hsv(float h, float s, float v);
    void set_glow(bool on);
    void set_show_overlay(std::size_t deck, bool on);

    void reset_zoom(std::size_t deck);
    void zoom_in(std::size_t deck);
    void zoom_out(std::size_t deck);
    void zoom_by(std::size_t deck, float factor);

    std::optional<OverviewImage> render_deck_overview(std::size_t deck, std::uint32_t width, std::uint32_t height);
    // The deck's visible time window; (0, 0) without a renderer or waveform.
    ViewWindow view_window(std::size_t deck) const;

    // Runs `f` on the deck's renderer under its lock when the slot holds one.
    template <typename F>
    void with_renderer(std::size_t deck, F&& f) const {
        if (deck >= kDecks) return;
        std::lock_guard lock(renderers_[deck]->mutex);
        if (renderers_[deck]->renderer) f(*renderers_[deck]->renderer);
    }

    // The same without waiting: false when another holder has the slot.
    template <typename F>
    bool try_with_renderer(std::size_t deck, F&& f) const {
        if (deck >= kDecks) return true;
        std::unique_lock lock(renderers_[deck]->mutex, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        if (renderers_[deck]->renderer) f(*renderers_[deck]->renderer);
        return true;
    }

    // The beatgrid step of a load, on a renderer whose slot is locked.
    void load_beatgrid(WaveformRenderer& r, const std::string& key) const;

    std::optional<std::filesystem::path> cache_file(const std::string& key, const char* extension) const;

private:
    template <typename F>
    void for_each_present(F&& f) {
        for (std::size_t d = 0; d < kDecks; ++d) with_renderer(d, f);
    }

    std::array<std::shared_ptr<RendererSlot>, kDecks> renderers_;
    std::array<std::shared_ptr<KeySlot>, kDecks> keys_;
    ConfigDir config_dir_;
    float scale_ = 1.0f;
};

}  // namespace nv::waveform
