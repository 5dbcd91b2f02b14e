#pragma once
// What the NDI frames draw of each deck, loaded from the track's cache files: the peaks with a
// 384-bucket overview and the waveform's line list, the beatgrid ticks and the cue lines. Built
// once per load; each frame only moves them with the deck's uniform.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "waveform/cpu_raster.h"
#include "waveform/peak_file.h"
#include "yrp_wire/records_beatgrid.h"
#include "yrp_wire/records_cues.h"

namespace nv::waveform::ndi {

inline constexpr std::size_t kOverviewBuckets = 384;

struct OverviewBucket {
    float top = 0.0f;
    float bottom = 0.0f;
    float r = 0.0f, g = 1.0f, b = 0.0f;
};

struct NdiDeckWaveform {
    std::int32_t channels = 0;
    std::int32_t rate = 0;
    std::int32_t per_entry = 0;
    std::int32_t entries = 0;
    std::vector<PeakPair> peaks;  // channels mixed down
    std::vector<Rgba8> colours;

    // Usable for placing times: at least two entries and a positive rate and peak size.
    bool placeable() const { return entries >= 2 && rate >= 1 && per_entry >= 1; }
    float entries_per_second() const { return static_cast<float>(rate) / static_cast<float>(per_entry); }
    // Where a time falls on the -1..1 track axis.
    float track_x(double seconds) const;
};

struct NdiDeck {
    std::optional<NdiDeckWaveform> waveform;
    std::vector<OverviewBucket> overview;
    std::vector<ListVertex> waveform_vertices;
    std::vector<yrp_wire::BeatgridMarker> markers;
    std::vector<ListVertex> beatgrid_vertices;
    std::vector<yrp_wire::YrpCue> cues;
    std::vector<ListVertex> cue_vertices;
};

using NdiDecks = std::array<NdiDeck, 6>;

// The cache folder the loads read from; none when the configuration folder is unknown.
using CacheDir = std::optional<std::filesystem::path>;

// The deck's zoom after a load: (entries - 1) x per_entry / rate / window seconds, at least 0.01;
// nothing when the header cannot place times.
std::optional<float> deck_zoom(const NdiDeckWaveform& w, float window_seconds);

std::vector<OverviewBucket> build_overview(const NdiDeckWaveform& w);
std::vector<ListVertex> build_waveform_vertices(const NdiDeckWaveform& w);
std::vector<ListVertex> build_beatgrid_vertices(const NdiDeckWaveform& w,
                                                const std::vector<yrp_wire::BeatgridMarker>& m);
std::vector<ListVertex> build_cue_vertices(const NdiDeckWaveform& w, const std::vector<yrp_wire::YrpCue>& cues);

// LoadWaveform: the peaks, overview, zoom and geometry, then the beatgrid and cues of the same
// key. A failed load clears the deck silently. A deck of 6 or more reads nothing and changes
// nothing; a key that is not 32 lowercase hex digits fails like a missing file.
void load_deck_waveform(NdiDecks& decks, std::array<float, 6>& zooms, float window_seconds, std::uint64_t deck,
                        const std::string& key, const CacheDir& cache);
void load_deck_beatgrid(NdiDecks& decks, std::uint64_t deck, const std::string& key, const CacheDir& cache);
void load_deck_cues(NdiDecks& decks, std::uint64_t deck, const std::string& key, const CacheDir& cache);
void recompute_zooms(const NdiDecks& decks, std::array<float, 6>& zooms, float window_seconds);

}  // namespace nv::waveform::ndi
