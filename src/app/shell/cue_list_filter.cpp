#include "app/shell/cue_list_filter.h"

#include <utility>

namespace nv::shell {

const std::string& CueListFilter::track() const { return track_; }
bool CueListFilter::active() const { return !track_.empty(); }
void CueListFilter::set(std::string track) { track_ = std::move(track); }
void CueListFilter::clear() { track_.clear(); }

}  // namespace nv::shell
