#include "waveform/ndi/deck_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/hash.h"
#include "core/log.h"
#include "platform/files.h"
#include "waveform/ndi/output.h"
#include "waveform/ticks.h"

namespace nv::waveform::ndi {

namespace {

constexpr Rgba8 kDefaultColour{0, 255, 0, 255};

ListVertex vertex(float x, float y, float r, float g, float b, float a = 1.0f) { return {x, y, r, g, b, a}; }

std::optional<std::string> read_cache(const std::string& key, const char* suffix, const CacheDir& cache) {
    if (!cache || !core::is_cache_key(key)) return std::nullopt;
    auto bytes = platform::read_file(*cache / (key + suffix), kMaxPeakFileBytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void clear_deck(NdiDeck& d) { d = NdiDeck{}; }

}  // namespace

float NdiDeckWaveform::track_x(double seconds) const {
    const float n1 = static_cast<float>(std::max(entries - 1, 1));
    return static_cast<float>(seconds) * entries_per_second() / n1 * 2.0f - 1.0f;
}

std::optional<float> deck_zoom(const NdiDeckWaveform& w, float window_seconds) {
    if (!w.placeable()) return std::nullopt;
    const float z = static_cast<float>(w.entries - 1) * static_cast<float>(w.per_entry) / static_cast<float>(w.rate) /
                    window_seconds;
    return z > 0.01f ? z : 0.01f;
}

std::vector<OverviewBucket> build_overview(const NdiDeckWaveform& w) {
    std::vector<OverviewBucket> out(kOverviewBuckets);
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(w.entries, 0));
    if (n == 0 || w.peaks.size() < n) return out;
    for (std::uint64_t k = 0; k < kOverviewBuckets; ++k) {
        const std::uint64_t start = k * n / kOverviewBuckets;
        const std::uint64_t end = std::min(n, std::max((k + 1) * n / kOverviewBuckets, start + 1));
        int lo = 0, hi = 0, loudest = -1;
        std::uint64_t loudest_at = start;
        for (std::uint64_t e = start; e < end; ++e) {
            const int l = w.peaks[e].min, h = w.peaks[e].max;
            lo = std::min(lo, l);
            hi = std::max(hi, h);
            const int m = std::max(std::abs(l), std::abs(h));
            if (m >= loudest) {
                loudest = m;
                loudest_at = e;
            }
        }
        const Rgba8 c = loudest_at < w.colours.size() ? w.colours[loudest_at] : kDefaultColour;
        auto& b = out[k];
        b.top = std::min(1.0f, static_cast<float>(std::max(lo, hi)) / 127.0f);
        b.bottom = std::max(-1.0f, static_cast<float>(std::min(lo, hi)) / 127.0f);
        b.r = c[0] / 255.0f;
        b.g = c[1] / 255.0f;
        b.b = c[2] / 255.0f;
    }
    return out;
}

std::vector<ListVertex> build_waveform_vertices(const NdiDeckWaveform& w) {
    std::vector<ListVertex> v;
    const auto n = static_cast<std::size_t>(std::max(w.entries, 0));
    if (n == 0 || w.peaks.size() < n) return v;
    v.reserve(6 * n - 4);
    // A one-entry track has no span: it sits at the left edge.
    const float n1 = static_cast<float>(std::max<std::size_t>(n - 1, 1));
    auto x = [&](std::size_t e) { return 2.0f * static_cast<float>(e) / n1 - 1.0f; };
    auto y = [](int p) { return static_cast<float>(p) / -127.0f * 0.9f; };
    for (std::size_t e = 0; e < n; ++e) {
        const Rgba8 c = e < w.colours.size() ? w.colours[e] : kDefaultColour;
        const float r = c[0] / 255.0f, g = c[1] / 255.0f, b = c[2] / 255.0f;
        const auto& p = w.peaks[e];
        v.push_back(vertex(x(e), y(p.min), r, g, b));
        v.push_back(vertex(x(e), y(p.max), r, g, b));
        if (e + 1 < n) {
            const auto& q = w.peaks[e + 1];
            v.push_back(vertex(x(e), y(p.max), r, g, b));
            v.push_back(vertex(x(e + 1), y(q.max), r, g, b));
            v.push_back(vertex(x(e), y(p.min), r, g, b));
            v.push_back(vertex(x(e + 1), y(q.min), r, g, b));
        }
    }
    return v;
}

std::vector<ListVertex> build_beatgrid_vertices(const NdiDeckWaveform& w,
                                                const std::vector<yrp_wire::BeatgridMarker>& m) {
    std::vector<ListVertex> v;
    if (m.empty() || w.entries < 2 || w.per_entry <= 0 || w.rate < 1) return v;
    const double duration = static_cast<double>(w.entries) / w.entries_per_second();
    for (const auto& beat : build_beats(m, duration)) {
        const float x = w.track_x(beat.position);
        float r = 0.1f, g = 0.1f, b = 1.0f;
        if (beat.terminal) {
            r = 1.0f, g = 0.0f, b = 0.0f;
        } else if (beat.index % 4 == 0) {
            r = g = b = 1.0f;
        }
        v.push_back(vertex(x, 1.0f, r, g, b));
        v.push_back(vertex(x, 0.7f, r, g, b));
        v.push_back(vertex(x, -1.0f, r, g, b));
        v.push_back(vertex(x, -0.7f, r, g, b));
    }
    return v;
}

std::vector<ListVertex> build_cue_vertices(const NdiDeckWaveform& w, const std::vector<yrp_wire::YrpCue>& cues) {
    std::vector<ListVertex> v;
    if (!w.placeable()) return v;
    for (const auto& cue : cues) {
        const float x = w.track_x(cue.time);
        const float r = cue.hotcue ? 0.34f : 0.85f, g = cue.hotcue ? 0.85f : 0.34f;
        v.push_back(vertex(x, 1.0f, r, g, 0.34f));
        v.push_back(vertex(x, -1.0f, r, g, 0.34f));
    }
    return v;
}

namespace {

// The decoded cache file of the key: nothing when it is missing or unreadable (silently) or
// cannot be decoded (logged with `what`).
template <typename Decode>
auto read_decoded(const std::string& key, const char* suffix, const CacheDir& cache, Decode decode, const char* what)
    -> std::optional<typename decltype(decode(std::span<const std::uint8_t>{}))::value_type> {
    auto bytes = read_cache(key, suffix, cache);
    if (!bytes) return std::nullopt;
    auto payload = decode(as_bytes(*bytes));
    if (!payload) {
        log::error(kLogTarget, "NDI: failed to decode {} {}: {}", what, key, payload.error().message);
        return std::nullopt;
    }
    return std::move(*payload);
}

}  // namespace

void load_deck_beatgrid(NdiDecks& decks, std::uint64_t deck, const std::string& key, const CacheDir& cache) {
    if (deck >= decks.size()) return;
    auto& d = decks[deck];
    auto payload = read_decoded(key, ".bg", cache, yrp_wire::decode_beatgrid_payload, "beatgrid");
    d.markers = payload ? std::move(payload->markers) : std::vector<yrp_wire::BeatgridMarker>{};
    d.beatgrid_vertices = d.waveform ? build_beatgrid_vertices(*d.waveform, d.markers) : std::vector<ListVertex>{};
}

void load_deck_cues(NdiDecks& decks, std::uint64_t deck, const std::string& key, const CacheDir& cache) {
    if (deck >= decks.size()) return;
    auto& d = decks[deck];
    auto payload = read_decoded(key, ".cues", cache, yrp_wire::decode_cues_payload, "cues");
    d.cues = payload ? std::move(payload->cues) : std::vector<yrp_wire::YrpCue>{};
    d.cue_vertices = d.waveform ? build_cue_vertices(*d.waveform, d.cues) : std::vector<ListVertex>{};
}

void load_deck_waveform(NdiDecks& decks, std::array<float, 6>& zooms, float window_seconds, std::uint64_t deck,
                        const std::string& key, const CacheDir& cache) {
    if (deck >= decks.size()) return;
    std::optional<NdiDeckWaveform> loaded;
    if (auto bytes = read_cache(key, ".rwf", cache)) {
        if (auto data = parse_peak_file(as_bytes(*bytes))) {
            NdiDeckWaveform w;
            w.channels = data->header.channels;
            w.rate = data->header.rate_num;
            w.per_entry = data->header.rate_den;
            w.entries = data->header.length;
            w.peaks = std::move(data->pairs);
            w.colours = std::move(data->colours);
            loaded = std::move(w);
        }
    }
    auto& d = decks[deck];
    if (!loaded) {
        clear_deck(d);
    } else {
        d.overview = build_overview(*loaded);
        d.waveform_vertices = build_waveform_vertices(*loaded);
        if (auto z = deck_zoom(*loaded, window_seconds)) zooms[deck] = *z;
        d.waveform = std::move(loaded);
    }
    load_deck_beatgrid(decks, deck, key, cache);
    load_deck_cues(decks, deck, key, cache);
}

void recompute_zooms(const NdiDecks& decks, std::array<float, 6>& zooms, float window_seconds) {
    for (std::size_t i = 0; i < decks.size(); ++i)
        if (decks[i].waveform)
            if (auto z = deck_zoom(*decks[i].waveform, window_seconds)) zooms[i] = *z;
}

}  // namespace nv::waveform::ndi
