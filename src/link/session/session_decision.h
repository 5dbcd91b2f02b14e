#pragma once
// Which session and which timeline wins. Every peer applies the same rules, so all settle on
// one session and, within it, on the most recently committed timeline.
#include "link/session/clock.h"
#include "link/session/types.h"

namespace nv::link {

// Sessions closer in age than this are ordered by their ids instead.
inline constexpr Micros kSessionAgeMargin{500'000};

// A timeline no peer may adopt: a tempo that is not positive and finite.
bool adoptable(const Timeline& timeline);

// Whether a timeline of our own session replaces ours: a later time origin, on a tie the
// higher tempo.
bool replaces_timeline(const Timeline& ours, const Timeline& theirs);

// Whether we move to another session, given both sessions' ghost times now (their ages):
// it is older by more than the margin, or about as old with the smaller id. Session 0 never wins.
bool joins_session(const SessionId& ours, Micros our_age, const SessionId& theirs, Micros their_age);

}  // namespace nv::link
