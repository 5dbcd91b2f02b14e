#include "controller/cue_editor_cues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "controller/bridge_deck_views.h"
#include "deck/deck_commands.h"

namespace nv::controller {
namespace {

// IEEE 754 total order as integers: negatives reversed below positives, NaNs at the ends.
std::int32_t total_order_key(float f) {
    std::int32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7fffffff) : bits;
}

}  // namespace

std::vector<CueMarker> collect_cue_markers(const std::vector<msg::CueEntry>& cues) {
    std::vector<CueMarker> out;
    out.reserve(cues.size());
    for (const auto& c : cues)
        out.push_back(CueMarker{c.label, static_cast<int>(c.id), static_cast<float>(c.time), c.beat_sync});
    std::stable_sort(out.begin(), out.end(), [](const CueMarker& a, const CueMarker& b) {
        return total_order_key(a.time) < total_order_key(b.time);
    });
    return out;
}

CueList build_cue_editor_rows(const std::vector<msg::CueEntry>& cues, const QString& track, double fps) {
    CueList out;
    out.reserve(cues.size());
    for (const auto& row : deck::cue_rows(cues, fps)) out.push_back(to_cue_row(row, track));
    return out;
}

}  // namespace nv::controller
