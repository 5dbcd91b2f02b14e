#include "deck/timecode_cadence.h"

#include <bit>

#include "deck/frame_split.h"
#include "deck/live_clock.h"

namespace nv::deck {

TimecodeCadence::TimecodeCadence(std::shared_ptr<const SharedDeckState> state,
                                 std::shared_ptr<const ProjectName> project_name)
    : state_(std::move(state)), project_name_(std::move(project_name)) {}

std::chrono::steady_clock::time_point TimecodeCadence::tick(std::chrono::steady_clock::time_point now,
                                                            std::vector<msg::NetworkCommand>& out) {
    const msg::ClockLine line = state_->live_clock.load();
    const std::int64_t now_ns = msg::steady_ns(now);
    if (line.live_deck != 0) {
        const std::int64_t frame = msg::frame_at(line, now_ns);
        // Rates compare bit for bit: a NaN rate must not count as a change on every call.
        const bool changed =
            !shown_ || shown_->frame != frame || shown_->deck != line.live_deck ||
            std::bit_cast<std::uint64_t>(shown_->frame_rate) != std::bit_cast<std::uint64_t>(line.frame_rate);
        if (changed) {
            emit(line, frame, now_ns, out);
            shown_ = Shown{frame, line.live_deck, line.frame_rate};
        }
    }
    auto next = now + kTimecodePoll;
    if (const auto edge = next_frame_change_ns(line, now_ns)) {
        const std::chrono::steady_clock::time_point at{
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(*edge))};
        next = std::min(next, at);
    }
    return next;
}

void TimecodeCadence::emit(const msg::ClockLine& line, std::int64_t frame, std::int64_t now_ns,
                           std::vector<msg::NetworkCommand>& out) {
    const double rate = line.frame_rate;
    const auto split = split_frames(frame, rate);
    if (line.on_air)
        out.emplace_back(msg::cmd::SendArtnetTimecode{split.hours, split.minutes, split.seconds, split.frames, rate});
    out.emplace_back(
        msg::cmd::PublishTimecode{split.hours, split.minutes, split.seconds, split.frames, static_cast<float>(rate)});
    if (state_->project_name_changed.load() != 0) leader_project_name_ = project_name_->read();
    out.emplace_back(
        msg::cmd::SendYrpLeaderPacket{line.live_deck, msg::position_at(line, now_ns), leader_project_name_});
}

}  // namespace nv::deck
