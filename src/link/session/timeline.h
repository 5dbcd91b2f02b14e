#pragma once
// The session timeline in ghost time: beat_origin (micro-beats) falls at time_origin, and the
// beat advances at the tempo. The tempo is kept as whole microseconds per beat, so every peer
// derives the same beat from the same record.
#include <cstdint>

#include "link/session/clock.h"
#include "link/session/types.h"

namespace nv::link {

inline constexpr double kMinTempo = 20.0;
inline constexpr double kMaxTempo = 999.0;
inline constexpr double kQuantum = 4.0;
inline constexpr double kStartTempo = 120.0;

// round(60,000,000 / bpm), with bpm clamped to 20-999 (non-finite reads as the start tempo).
std::int64_t micros_per_beat(double bpm);

// The beat (in beats) at ghost time `t`.
double beat_at_time(const Timeline& timeline, Micros t);

// A founded session's timeline: the start tempo, beat 0 at ghost time 0.
Timeline initial_timeline();

// Clamps and rounds the tempo and keeps the beat at `t` (re-anchored there); a non-finite
// tempo keeps the current one.
Timeline set_tempo(const Timeline& timeline, double bpm, Micros t);

// The beat at `t` becomes the value congruent to `beat` modulo the quantum that is nearest the
// current beat at `t` (a tie goes forward). A non-finite beat changes nothing.
Timeline force_beat_at_time(const Timeline& timeline, double beat, Micros t, double quantum = kQuantum);

// Re-anchors at `t`: same beats, origin moved to `t`.
Timeline anchored_at(const Timeline& timeline, Micros t);

}  // namespace nv::link
