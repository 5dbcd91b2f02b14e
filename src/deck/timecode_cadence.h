#pragma once
// Timecode at the live clock's frame cadence, for the network thread: Art-Net timecode (on air
// only), the web and relay timecode and the leader packet go out once per frame the clock passes,
// whatever the update rate. A jump (seek, new live deck, a late call) sends the current frame once,
// never a burst of the frames between; a stopped clock sends nothing new.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deck/project_name.h"
#include "deck/shared_deck_state.h"
#include "msg/network_command.h"

namespace nv::deck {

// Longest wait between two calls: a start or a seek shows within this much.
inline constexpr std::chrono::milliseconds kTimecodePoll{10};

class TimecodeCadence {
public:
    TimecodeCadence(std::shared_ptr<const SharedDeckState> state, std::shared_ptr<const ProjectName> project_name);

    // Appends what is due at `now` to `out` and returns when to call again: the clock's next frame
    // edge, at most kTimecodePoll away.
    std::chrono::steady_clock::time_point tick(std::chrono::steady_clock::time_point now,
                                               std::vector<msg::NetworkCommand>& out);

private:
    struct Shown {
        std::int64_t frame = 0;
        std::uint8_t deck = 0;
        double frame_rate = 0.0;
    };

    void emit(const msg::ClockLine& line, std::int64_t frame, std::int64_t now_ns,
              std::vector<msg::NetworkCommand>& out);

    std::shared_ptr<const SharedDeckState> state_;
    std::shared_ptr<const ProjectName> project_name_;
    std::optional<Shown> shown_;
    std::string leader_project_name_;  // re-read only while the name is flagged as changed
};

}  // namespace nv::deck
