#pragma once
// The track the Cue List shows, chosen in the Set List; empty shows every track. Read and written
// on the UI thread only.
#include <string>

namespace nv::shell {

class CueListFilter {
public:
    const std::string& track() const;
    bool active() const;
    void set(std::string track);
    void clear();

private:
    std::string track_;
};

}  // namespace nv::shell
