#include "link/session/session_decision.h"

#include <cmath>

namespace nv::link {

bool adoptable(const Timeline& timeline) { return std::isfinite(timeline.tempo) && timeline.tempo > 0.0; }

bool replaces_timeline(const Timeline& ours, const Timeline& theirs) {
    if (!adoptable(theirs)) return false;
    if (theirs.time_origin.secs != ours.time_origin.secs) return theirs.time_origin.secs > ours.time_origin.secs;
    if (theirs.time_origin.nanos != ours.time_origin.nanos) return theirs.time_origin.nanos > ours.time_origin.nanos;
    return theirs.tempo > ours.tempo;
}

bool joins_session(const SessionId& ours, Micros our_age, const SessionId& theirs, Micros their_age) {
    if (theirs == SessionId{} || theirs == ours) return false;
    if (their_age > our_age + kSessionAgeMargin) return true;
    if (their_age < our_age - kSessionAgeMargin) return false;
    return theirs.bytes < ours.bytes;
}

}  // namespace nv::link
