#include "link/session/status.h"

#include "link/session/timeline.h"

namespace nv::link {

double LinkStatus::beat_at_host(Micros host) const { return beat_at_time(timeline, xform.ghost(host)); }

}  // namespace nv::link
